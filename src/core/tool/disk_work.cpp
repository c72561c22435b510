// The disk thread's queue of jobs, and the same jobs run at once where no thread was started.
#include "core/tool/disk_work.h"

#include <iterator>

namespace kav {

DiskWork::~DiskWork() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DiskWork::start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { loop(); });
    }
}

void DiskWork::run(Job job, Done done) {
    ++waiting_;
    if (!thread_.joinable()) {
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        --waiting_;
        if (done) {
            done(failure);
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(job), std::move(done), nullptr});
    }
    wake_.notify_one();
}

void DiskWork::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // What was handed over is written before the thread ends: it may be a read-out.
        if (queue_.empty()) {
            return;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            item.job();
        } catch (...) {
            item.failure = std::current_exception();
        }
        item.job = nullptr;
        lock.lock();
        over_.push_back(std::move(item));
        ended_.notify_all();
    }
}

void DiskWork::deliver() {
    // A `done` that hands over a job and waits for it would come back here; and once a pass of
    // the main loop there is nothing to take while nothing was handed over.
    if (delivering_ || waiting_ == 0 || !thread_.joinable()) {
        return;
    }
    std::deque<Item> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(over_);
    }
    // A report that throws leaves the others for the next call, and this one usable.
    struct Delivering {
        bool& flag;
        explicit Delivering(bool& on) : flag(on) { flag = true; }
        ~Delivering() { flag = false; }
    } delivering(delivering_);
    while (!ready.empty()) {
        Item item = std::move(ready.front());
        ready.pop_front();
        --waiting_;
        if (item.done) {
            try {
                item.done(item.failure);
            } catch (...) {
                std::lock_guard lock(mutex_);
                over_.insert(over_.begin(), std::make_move_iterator(ready.begin()),
                             std::make_move_iterator(ready.end()));
                throw;
            }
        }
    }
}

void DiskWork::finish() {
    while (waiting_ > 0 && thread_.joinable() && !delivering_) {
        {
            std::unique_lock lock(mutex_);
            ended_.wait(lock, [this] { return !over_.empty(); });
        }
        deliver();
    }
}

}  // namespace kav
