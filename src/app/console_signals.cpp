// The console's signals: the stop as in the window, SIGHUP as a request to reopen the trace.
#include "app/console_signals.h"

#include <atomic>
#include <csignal>

#include "core/tool/stop_request.h"

namespace kav {

namespace {

std::atomic<bool> reopenAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifndef _WIN32
void onHangUp(int) {
    reopenAsked.store(true);
}
#endif

}  // namespace

void installConsoleSignals() {
    installStopSignals();
#ifndef _WIN32
    // Every rotation asks again: no reset to the default action, as for the stop.
    struct sigaction action {};
    action.sa_handler = onHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
    // A log reader that went away (a journal restarted) fails a write, not the whole tool.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Windows has neither: Ctrl+C reaches the stop through SIGINT, and no log is rotated under
    // a running tool there.
}

bool takeTraceReopenRequest() {
    return reopenAsked.exchange(false);
}

}  // namespace kav
