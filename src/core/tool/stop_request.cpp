#include "core/tool/stop_request.h"

#include <atomic>
#include <csignal>

namespace kav {

namespace {

// Lock-free, so a signal handler may store into it.
std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int signalNumber) {
    requestStop(signalNumber);
}

}  // namespace

void installStopSignals() {
#ifdef _WIN32
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        std::signal(signalNumber, onStopSignal);
    }
#else
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks; the second finds the default action back and ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
#endif
}

int stopSignal() noexcept {
    return requestedBy.load();
}

void requestStop(int signalNumber) noexcept {
    requestedBy.store(signalNumber);
}

void clearStopRequest() noexcept {
    requestedBy.store(0);
}

}  // namespace kav
