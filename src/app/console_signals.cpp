#include "app/console_signals.h"

#include <atomic>
#include <csignal>

namespace kav {

namespace {

std::atomic<bool> stopAsked{false};
std::atomic<bool> reopenAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStop(int) {
    stopAsked.store(true);
}

void onHangUp(int) {
    reopenAsked.store(true);
}

void install(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void installConsoleSignals() {
    // A second stop signal finds the default action back: a tool that no longer answers ends.
    install(SIGTERM, onStop, SA_RESETHAND | SA_RESTART);
    install(SIGINT, onStop, SA_RESETHAND | SA_RESTART);
    // Every rotation asks again.
    install(SIGHUP, onHangUp, SA_RESTART);
    // A log reader that went away (a journal restarted) fails a write, not the whole tool.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() {
    return stopAsked.load();
}

bool takeTraceReopenRequest() {
    return reopenAsked.exchange(false);
}

}  // namespace kav
