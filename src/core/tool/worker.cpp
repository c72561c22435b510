// The worker's thread, its wakes and its stop.
#include "core/tool/worker.h"

#include <utility>

namespace kav {

Worker::~Worker() {
    stop();
}

void Worker::start(std::function<void()> body) {
    if (!thread_.joinable()) {
        thread_ = std::thread(std::move(body));
    }
}

void Worker::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Worker::wake() {
    {
        const std::lock_guard lock(mutex_);
        if (woken_) {
            // The body has not taken the last wake yet: it finds this one with it.
            return;
        }
        woken_ = true;
    }
    changed_.notify_one();
}

bool Worker::waitUntil(TimePoint deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return woken_ || stopping_; });
    return stopping_;
}

bool Worker::pauseFor(std::chrono::steady_clock::duration pause) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, pause, [this] { return stopping_; });
}

bool Worker::takeWake() {
    const std::lock_guard lock(mutex_);
    return std::exchange(woken_, false);
}

bool Worker::stopRequested() {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

}  // namespace kav
