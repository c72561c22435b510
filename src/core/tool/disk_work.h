// The disk's own thread: file writes and syncs run there in order, and what each found comes
// back to the main thread, so a slow disk never holds the line, the feed or the window.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kav {

class DiskWork {
  public:
    // Runs on the disk thread; a failure is thrown (a FileError names the file).
    using Job = std::function<void()>;
    // Runs on the main thread once the job ended, with its failure or null.
    using Done = std::function<void(std::exception_ptr failure)>;

    // Until `start`, each job runs at once on the caller's thread and its `done` follows
    // directly: a tool state without a disk thread (a unit test, a benchmark) sees the same
    // order of writes, syncs and reports, only without waiting.
    DiskWork() = default;
    // Waits for the jobs that were handed over; their `done` is not run any more.
    ~DiskWork();
    DiskWork(const DiskWork&) = delete;
    DiskWork& operator=(const DiskWork&) = delete;

    // Starts the disk thread: from now on jobs run there.
    void start();
    bool threaded() const { return thread_.joinable(); }

    // Hands a job over; jobs run one after the other in the order they came.
    void run(Job job, Done done);
    // Jobs handed over whose `done` has not run yet.
    std::size_t waiting() const { return waiting_; }
    // Main thread: runs the `done` of every job that ended, in their order.
    void deliver();
    // Main thread: waits until every job handed over has ended and its `done` ran, also the
    // jobs that a `done` hands over in turn (the end of a run, a test).
    void finish();

  private:
    struct Item {
        Job job;
        Done done;
        std::exception_ptr failure;
    };
    void loop();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Item> queue_;  // not run yet
    std::deque<Item> over_;   // run, `done` not yet
    bool stopping_ = false;
    // Main thread only.
    std::size_t waiting_ = 0;
    bool delivering_ = false;
};

}  // namespace kav
