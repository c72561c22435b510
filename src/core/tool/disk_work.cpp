#include "core/tool/disk_work.h"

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
    // A `done` that hands over a job and waits for it would come back here.
    if (delivering_ || !thread_.joinable()) {
        return;
    }
    delivering_ = true;
    std::deque<Item> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(over_);
    }
    for (Item& item : ready) {
        --waiting_;
        if (item.done) {
            item.done(item.failure);
        }
    }
    delivering_ = false;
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
