// A thread that waits for work or a stop: started, woken and stopped by the thread that owns it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kav {

// The pruner, the publisher and the OPC UA updater each run one. What the body does and what it
// is handed stays with its owner; the worker only knows whether there is work (a wake) and
// whether to stop.
class Worker {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `body` on a thread of its own, unless one runs already.
    void start(std::function<void()> body);
    // Asks the body to end, wakes it and waits for its thread.
    void stop();
    // There is work: a wait of the body's ends, or its next one returns at once. A wake stays
    // until the body takes it; more of them meanwhile are one.
    void wake();

    // On the body's thread: until `deadline`, a wake or a stop; the wake stays pending. True
    // when asked to stop.
    bool waitUntil(TimePoint deadline);
    // On the body's thread: `pause` long unless asked to stop first, whatever wakes meanwhile.
    // True when asked to stop.
    bool pauseFor(std::chrono::steady_clock::duration pause);
    // Whether there was a wake since the last call; it is taken.
    bool takeWake();
    bool stopRequested();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kav
