// kav-scale-sim: a simulated weighing scale on a pseudo-terminal, so the setup tool, its demo
// and its tests can run without hardware. See --help.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_link.h"
#include "event_log.h"
#include "line_buffer.h"
#include "options.h"
#include "pseudo_terminal.h"
#include "simulator.h"
#include "stdin_commands.h"

namespace {

using kav::sim::Simulator;

// Signals only write their number here; the poll loop picks it up and leaves cleanly.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void catchStopSignals() {
    if (::pipe(signalPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    for (const int end : signalPipe) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
    // A reader of stdout or stderr that went away must not kill us before the link is removed.
    ::signal(SIGPIPE, SIG_IGN);
}

double secondsNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int millisecondsUntil(double wake, double now) {
    const double milliseconds = std::ceil((wake - now) * 1000.0);
    return static_cast<int>(std::clamp(milliseconds, 0.0, 1000.0));
}

// One run: the simulator, the line it talks on and the stdin that steers it.
class Session {
  public:
    Session(const kav::sim::Options& options, kav::sim::PseudoTerminal& terminal,
            kav::sim::DeviceLink& link)
        : options_(options),
          terminal_(terminal),
          link_(link),
          simulator_(options, terminal, secondsNow()) {}

    // One poll over signals, stdin and the line, woken by the simulator's next timer.
    void run() {
        for (;;) {
            const double now = secondsNow();
            simulator_.step(now);
            if (simulator_.finished()) {
                kav::sim::report("sent " + std::to_string(options_.frames) + " live frames, exit");
                return;
            }
            if (terminal_.takenExclusively()) {
                terminal_.letGo();
                kav::sim::report("device held exclusively");
            }
            const auto lineEvents =
                static_cast<short>(POLLIN | (simulator_.waitingForRoom() ? POLLOUT : 0));
            pollfd watched[3] = {{signalPipe[0], POLLIN, 0},
                                 {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0},
                                 {terminal_.controllerFd(), lineEvents, 0}};
            if (::poll(watched, 3, millisecondsUntil(simulator_.nextWakeAt(now), now)) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("poll failed");
            }
            if (watched[0].revents != 0) {
                char number = 0;
                [[maybe_unused]] const ssize_t ignored = ::read(signalPipe[0], &number, 1);
                kav::sim::report("signal " + std::to_string(number) + ", exit");
                return;
            }
            // Stdin first: a misbehaviour set up there applies to a command arriving with it.
            if (watched[1].revents != 0 && !takeStdin()) {
                return;
            }
            if ((watched[2].revents & (POLLERR | POLLNVAL)) != 0) {
                throw std::runtime_error("the pseudo-terminal failed");
            }
            if ((watched[2].revents & POLLIN) != 0) {
                takeLine();
            }
            if ((watched[2].revents & POLLHUP) != 0 && !terminal_.holdsDevice()) {
                afterLastHolder();
            }
        }
    }

  private:
    // The last holder of the device closed it, or was killed. A killed one leaves exclusive mode
    // behind, which a pseudo-terminal keeps and a real port does not: then a fresh device under
    // the link, so that the next open works as it would on the port.
    void afterLastHolder() {
        if (terminal_.takeBack()) {
            kav::sim::report("device free");
            return;
        }
        if (!terminal_.hungUp()) {
            return;  // a new holder came in between and has it exclusively
        }
        terminal_.renew();
        if (!options_.linkPath.empty()) {
            link_.create(options_.linkPath, terminal_.devicePath());
        }
        kav::sim::report("exclusive holder gone, device " + terminal_.devicePath());
    }

    // Runs the lines stdin has; false when the simulator has to stop.
    bool takeStdin() {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            return true;
        }
        const bool ended = count <= 0;
        const std::vector<std::string> lines =
            ended ? std::vector<std::string>{stdinLines_.rest()}
                  : stdinLines_.append({buffer, static_cast<std::size_t>(count)});
        for (const std::string& line : lines) {
            if (!runLine(line)) {
                return false;
            }
        }
        if (ended && !options_.ignoreEof) {
            kav::sim::report("end of input, exit");
            return false;
        }
        stdinOpen_ = !ended;
        return true;
    }

    // Runs one stdin line; false when the simulator has to stop.
    bool runLine(const std::string& line) {
        std::string error;
        const auto command = kav::sim::parseStdinCommand(line, error);
        if (!command) {
            if (!error.empty()) {
                kav::sim::report("error: " + error);
            }
            return true;
        }
        switch (simulator_.execute(*command, secondsNow())) {
            case Simulator::Next::KeepRunning:
                return true;
            case Simulator::Next::ClosePty:
                // The scale vanishes: device and link go at once, as when a cable is pulled.
                link_.remove();
                terminal_.close();
                return false;
            case Simulator::Next::Unplug:
                // The adapter is pulled: the tool's reads fail and the path is gone.
                link_.remove();
                terminal_.close();
                return true;
            case Simulator::Next::Plug:
                terminal_.reopen();
                if (!options_.linkPath.empty()) {
                    link_.create(options_.linkPath, terminal_.devicePath());
                }
                kav::sim::report("device " + terminal_.devicePath());
                return true;
            case Simulator::Next::Quit:
                return false;
        }
        return false;
    }

    void takeLine() {
        char buffer[4096];
        const ssize_t count = ::read(terminal_.controllerFd(), buffer, sizeof buffer);
        if (count > 0) {
            simulator_.received({buffer, static_cast<std::size_t>(count)}, secondsNow());
        }
    }

    const kav::sim::Options& options_;
    kav::sim::PseudoTerminal& terminal_;
    kav::sim::DeviceLink& link_;
    Simulator simulator_;
    kav::sim::LineBuffer stdinLines_;
    bool stdinOpen_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "kav-scale-sim";
    const kav::sim::ParsedOptions parsed =
        kav::sim::parseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (parsed.showHelp) {
        std::fputs(kav::sim::helpText(program).c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), parsed.error.c_str(),
                     program.c_str());
        return 2;
    }
    try {
        catchStopSignals();
        kav::sim::PseudoTerminal terminal;
        kav::sim::DeviceLink link;
        if (!parsed.options.linkPath.empty()) {
            link.create(parsed.options.linkPath, terminal.devicePath());
        }
        // The device path is the one thing on stdout, so scripts can read it first.
        std::printf("%s\n", terminal.devicePath().c_str());
        std::fflush(stdout);
        Session(parsed.options, terminal, link).run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 1;
    }
    return 0;
}
