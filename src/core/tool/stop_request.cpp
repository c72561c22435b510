// The stop signals' handler and its wake pipe, doing only what a signal handler may.
#include "core/tool/stop_request.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kav {

namespace {

// Lock-free, so a signal handler may store into it.
std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The pipe a signal writes a byte into (write() may be called in a signal handler).
int wakeRead = -1;
#ifndef _WIN32
int wakeWrite = -1;
#endif

void onStopSignal(int signalNumber) {
    requestStop(signalNumber);
#ifndef _WIN32
    // The interrupted code may be about to read errno.
    const int interruptedErrno = errno;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    }
    errno = interruptedErrno;
#endif
}

}  // namespace

void installStopSignals() {
#ifdef _WIN32
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        std::signal(signalNumber, onStopSignal);
    }
#else
    // Without the pipe a window looks for the stop now and then instead.
    if (int ends[2]; wakeRead < 0 && ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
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

int stopWakeDescriptor() noexcept {
    return wakeRead;
}

void requestStop(int signalNumber) noexcept {
    requestedBy.store(signalNumber);
}

void clearStopRequest() noexcept {
    requestedBy.store(0);
#ifndef _WIN32
    char bytes[16];
    while (wakeRead >= 0 && ::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
#endif
}

}  // namespace kav
