// What a long run of the datalogger costs in memory, and whether a logged entry costs the main
// thread more as the run goes on. The real datalogger step appends every entry to data.csv,
// to the operator log (and so to the real QtWindow's log pane, offscreen) and to the weight
// record list; the real feed handler answers a GET for the whole list at the end. The clock
// moves one second an entry, as with the datalogger at interval 1, without waiting for it.
//
//   kav-memory-bench RECORDS     prints key=value lines for bench/memory-growth
//
// Times are the main thread's CPU time. The window is drawn after every entry in the first and last
// `timedEntries` (those are the ones timed) and after every 100th in between: drawing keeps
// nothing, and a million draws would take most of the run. The debug trace is timed on its own,
// since the tool writes it only with -debug. The source builds against older revisions of the tool
// as well, so it uses nothing that they lack.
#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

// The same program is built against the code before a change, where the loop still lived
// in core/loop.
#if __has_include("loop/startup.h")
#include "loop/startup.h"
#else
#include "core/loop/startup.h"
#endif
#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/tool.h"
#include "feed/feed_handler.h"
#include "loop/session_views.h"
#include "session/datalogger.h"
#include "settings/settings_file.h"
#include "support/harness.h"
#include "support/scripted_port.h"
#include "ui/qt_window.h"

namespace {

constexpr long timedEntries = 1000;
constexpr long settledAfter = 10000;
constexpr long traceLines = 20000;
constexpr long drawEvery = 100;

// The datalogger's clock, moved by hand: one entry a second, no waiting.
class StepClock : public kav::Clock {
  public:
    double now() const override { return now_; }
    std::tm localTime(double epochSeconds) const override {
        const auto seconds = static_cast<std::time_t>(epochSeconds);
        std::tm time{};
        gmtime_r(&seconds, &time);
        return time;
    }
    void pause(double) override {}
    void advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 1781400000.0;
};

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// CPU time of the main thread: other work on the shared cores does not count in it.
double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double microsecondsSince(double start) {
    return threadMicroseconds() - start;
}

void report(const char* key, double value) {
    std::printf("%s=%.6g\n", key, value);
}

// The answer's text whatever its body: older code answers with a string, newer code with
// shared chunks.
template <typename Body>
std::string bodyText(const Body& body) {
    if constexpr (requires { body.str(); }) {
        return body.str();
    } else {
        return std::string(body);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const long records = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    if (records < settledAfter + timedEntries) {
        std::fprintf(stderr, "kav-memory-bench: at least %ld records\n",
                     settledAfter + timedEntries);
        return 2;
    }
    QApplication application(argc, argv);
    kav::testing::ScratchDir scratch;
    kav::ToolState state;
    state.settings = kav::defaultSettings(scratch.path().string());
    state.settings.set("unit", "kg");
    state.settings.setLoginterval(1);
    state.settings.setLogonlyaftermotion(false);
    state.line.scalenumber = "01";
    kav::QtWindow window(kav::windowSetup(state, ""));
    window.show();
    QCoreApplication::processEvents();
    kav::testing::ScriptedPort port;
    StepClock clock;
    const kav::DebugTrace quiet(clock, false, scratch.file("debug.txt"));
    kav::Tool tool{state, window, port, clock, quiet};
    const kav::SessionRoom room = kav::roomOf(tool);

    const auto started = std::chrono::steady_clock::now();
    const long rssStart = rssKb();
    long rssSettled = 0;
    double startUs = 0;
    double endUs = 0;
    for (long i = 1; i <= records; ++i) {
        clock.advance(1.0);
        const std::string weight = std::to_string(1000 + i % 9000) + "." + std::to_string(i % 10);
        const bool timedStart = i <= timedEntries;
        const bool timedEnd = i > records - timedEntries;
        const double before = threadMicroseconds();
        kav::dataloggerstep(room, weight, "0.0");
        if (timedStart || timedEnd || i % drawEvery == 0) {
            window.refresh();
        }
        if (timedStart) {
            startUs += microsecondsSince(before);
        } else if (timedEnd) {
            endUs += microsecondsSince(before);
        }
        if (i == settledAfter) {
            rssSettled = rssKb();
        }
    }
    const long rssEnd = rssKb();
    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The list as the feed serves it: a real GET through the handler.
    std::atomic<kav::Mode> mode{kav::Mode::show};
    kav::PostedMessages posted;
    kav::FeedContext context{state.weightdata, mode, posted, [&clock] { return clock.now(); }};
    kav::FeedRequest get{kav::http::verb::get, "/", 10};
    const auto answer = kav::handleRequest(get, context);
    const std::string head = "[{\"status\": \"please wait\"}, {\"Datetime\": ";
    const bool served = answer && bodyText(answer->body()).compare(0, head.size(), head) == 0;
    const std::size_t bodyBytes = answer ? answer->body().size() : 0;

    // The trace on its own, as with -debug: the same line again and again.
    const kav::DebugTrace trace(clock, true, scratch.file("debug.txt"));
    double traceStartUs = 0;
    double traceEndUs = 0;
    for (long i = 1; i <= traceLines; ++i) {
        const double before = threadMicroseconds();
        trace.line("Weight: 1175.0kg");
        if (i <= timedEntries) {
            traceStartUs += microsecondsSince(before);
        } else if (i > traceLines - timedEntries) {
            traceEndUs += microsecondsSince(before);
        }
    }

    report("records", static_cast<double>(records));
    report("rss_start_kb", static_cast<double>(rssStart));
    report("rss_settled_kb", static_cast<double>(rssSettled));
    report("rss_end_kb", static_cast<double>(rssEnd));
    report("bytes_per_record", (rssEnd - rssStart) * 1024.0 / static_cast<double>(records));
    report("bytes_per_record_settled",
           (rssEnd - rssSettled) * 1024.0 / static_cast<double>(records - settledAfter));
    report("entry_us_start", startUs / timedEntries);
    report("entry_us_end", endUs / timedEntries);
    report("trace_us_start", traceStartUs / timedEntries);
    report("trace_us_end", traceEndUs / timedEntries);
    report("feed_body_bytes", static_cast<double>(bodyBytes));
    report("feed_served", served ? 1 : 0);
    report("run_seconds", runSeconds);
    return served ? 0 : 1;
}
