// The scale's commands asked for from the network (OPC UA, Modbus), handed to the main thread,
// which carries them out as the window's buttons do and answers each.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace kav {

// What a client may ask the scale to do: the Tara, Null and Print buttons.
enum class RemoteCommand { tare, zero, print };

// How a command ended on the main thread.
enum class RemoteOutcome {
    done,          // the code was sent to the scale, or the journal's row is on the disk
    notConnected,  // the line is not open: nothing was sent
    refused,       // the tool would not do it now (a sum is open for Print), as the log says
    failed,        // sending or writing failed, as the log says
    timedOut,      // the main thread did not answer in time (the caller's wait)
};

// One command waiting for the main thread: who asked (for the trace) and its answer.
struct RemoteRequest {
    RemoteCommand command;
    std::string from;
    std::promise<RemoteOutcome> answer;
};

// Any thread submits; the main thread takes them at its next pass. The main thread never waits
// here: a submitter waits for its own answer, never longer than it said.
class RemoteCommands {
  public:
    // Called by a submitter after it queued a command: wakes the main thread's wait.
    void setWake(std::function<void()> wake);

    // Queues `command` and waits up to `wait` for its answer.
    RemoteOutcome submit(RemoteCommand command, const std::string& from,
                         std::chrono::milliseconds wait);
    // Queues `command` and returns at once: its answer comes in the future.
    std::future<RemoteOutcome> post(RemoteCommand command, const std::string& from);
    // On the main thread: what waits, oldest first.
    std::deque<RemoteRequest> take();

  private:
    std::mutex mutex_;
    std::deque<RemoteRequest> waiting_;
    std::function<void()> wake_;
};

}  // namespace kav
