// Handing a network's command to the main thread and waiting, bounded, for its answer.
#include "core/tool/remote_commands.h"

namespace kav {

void RemoteCommands::setWake(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::future<RemoteOutcome> RemoteCommands::post(RemoteCommand command, const std::string& from) {
    std::future<RemoteOutcome> answer;
    std::function<void()> wake;
    {
        const std::lock_guard lock(mutex_);
        RemoteRequest request{command, from, {}};
        answer = request.answer.get_future();
        waiting_.push_back(std::move(request));
        wake = wake_;
    }
    if (wake) {
        wake();
    }
    return answer;
}

RemoteOutcome RemoteCommands::submit(RemoteCommand command, const std::string& from,
                                     std::chrono::milliseconds wait) {
    std::future<RemoteOutcome> answer = post(command, from);
    if (answer.wait_for(wait) != std::future_status::ready) {
        // The main thread still answers it when it comes to it; nobody listens any more.
        return RemoteOutcome::timedOut;
    }
    return answer.get();
}

std::deque<RemoteRequest> RemoteCommands::take() {
    const std::lock_guard lock(mutex_);
    std::deque<RemoteRequest> taken;
    taken.swap(waiting_);
    return taken;
}

}  // namespace kav
