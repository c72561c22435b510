// The receive engine's cost per frame, without a line in the way: kav::readData on live frames
// from the test suite's ScriptedPort, once with the RecordingWindow (the engine and its
// trace alone) and once with the real QtWindow offscreen (the engine plus what Qt does for
// every frame), and one whole main loop pass per frame as the binary runs it.
// Two more tell where the window's time goes: the QtWindow never shown (Qt's event handling
// without drawing), and the QtWindow with its refresh() let through at most every 20 ms.
// One iteration is one frame of 28 bytes; "x_line" is the throughput as a multiple of the
// 19200 baud line (1920 B/s), from CPU time.
// BM_OperatorLog_QtWindow is the one that is not per frame: one line in the operator log (the
// datalogger writes one a second at interval 1) when the log already holds N lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/tool.h"
#include "loop/main_loop.h"
#include "loop/session_views.h"
#include "loop/startup.h"
#include "session/receive_engine.h"
#include "settings/settings_file.h"
#include "support/harness.h"
#include "support/recording_window.h"
#include "support/scripted_port.h"
#include "ui/qt_window.h"
#include "ui/weight_chart.h"

namespace {

using kav::testing::RecordingWindow;
using kav::testing::ScratchDir;
using kav::testing::ScriptedPort;

constexpr int frameBytes = 28;
constexpr double lineBytesPerSecond = 1920.0;
constexpr int batchFrames = 1000;

// Frames whose weight, tare flag and stability change from one to the next, so that the
// window has something new to show for every frame, as with a scale being loaded.
const std::string& frameBatch() {
    static const std::string bytes = [] {
        std::string all;
        for (int i = 0; i < batchFrames; ++i) {
            char frame[64];
            std::snprintf(frame, sizeof frame,
                          "\x02"
                          "1%6d%c %c  01kg    %6d\x03",
                          (i * 37) % 30000, i % 7 != 0 ? 'N' : ' ', i % 5 != 0 ? '1' : '0',
                          (i % 7) * 10);
            all += frame;
        }
        return all;
    }();
    return bytes;
}

enum class Drive { engine, mainLoop };

// The tool around a window, on a scripted port opened the way Connect opens it.
struct Rig {
    Rig(const std::function<std::unique_ptr<kav::Window>(const kav::ToolState&)>& makeWindow,
        bool traced)
        : trace(clock, traced, scratch.file("debug.txt")) {
        state.settings = kav::defaultSettings(scratch.path().string());
        state.settings.setLoginterval(0);
        window = makeWindow(state);
        port.configure({"bench", 19200});
        port.open();
        state.line.isRun = true;
        tool = std::make_unique<kav::Tool>(kav::Tool{state, *window, port, clock, trace});
    }

    ScratchDir scratch;
    kav::ToolState state;
    ScriptedPort port;
    kav::SystemClock clock;
    kav::DebugTrace trace;
    std::unique_ptr<kav::Window> window;
    std::unique_ptr<kav::Tool> tool;
};

std::unique_ptr<kav::Window> recordingWindow(const kav::ToolState&) {
    return std::make_unique<RecordingWindow>();
}

std::unique_ptr<kav::Window> qtWindow(const kav::ToolState& state) {
    auto window = std::make_unique<kav::QtWindow>(kav::windowSetup(state, ""));
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// The same window, never shown: every update still goes through Qt, but nothing is drawn.
std::unique_ptr<kav::Window> hiddenQtWindow(const kav::ToolState& state) {
    return std::make_unique<kav::QtWindow>(kav::windowSetup(state, ""));
}

// The window with its refresh() passed on at most every 20 ms (50 a second), to see what a
// cap on drawing would give; read() is left as it is.
class DrawCappedWindow : public kav::QtWindow {
  public:
    using kav::QtWindow::QtWindow;
    void refresh() override {
        if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() < 20) {
            return;
        }
        sinceRefresh_.start();
        kav::QtWindow::refresh();
    }

  private:
    QElapsedTimer sinceRefresh_;
};

std::unique_ptr<kav::Window> drawCappedWindow(const kav::ToolState& state) {
    auto window = std::make_unique<DrawCappedWindow>(kav::windowSetup(state, ""));
    window->show();
    QCoreApplication::processEvents();
    return window;
}

void runFrames(benchmark::State& st,
               const std::function<std::unique_ptr<kav::Window>(const kav::ToolState&)>& makeWindow,
               bool traced, Drive drive) {
    Rig rig(makeWindow, traced);
    if (auto* qt = dynamic_cast<kav::QtWindow*>(rig.window.get())) {
        qt->setInputPending([&rig] { return rig.port.bytesWaiting(); });
    }
    auto* recording = dynamic_cast<RecordingWindow*>(rig.window.get());
    const kav::LoopConfig config{rig.scratch.file("kav-com.xml"), ""};
    int left = 0;
    for (auto _ : st) {
        if (left == 0) {
            // Refilling the script and emptying the recorder's list are the fakes' work.
            st.PauseTiming();
            rig.port.feed(frameBatch());
            if (recording != nullptr) {
                recording->updates.clear();
            }
            left = batchFrames;
            st.ResumeTiming();
        }
        if (drive == Drive::engine) {
            kav::readData(kav::roomOf(*rig.tool));
        } else {
            // The recording window would report itself closed when its script runs out.
            kav::mainLoopPass(*rig.tool, config);
        }
        --left;
    }
    if (rig.state.line.weight == "0" || !rig.state.line.isRun) {
        st.SkipWithError("the frames were not decoded");
        return;
    }
    const auto frames = static_cast<double>(st.iterations());
    st.SetBytesProcessed(st.iterations() * frameBytes);
    st.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    st.counters["x_line"] =
        benchmark::Counter(frames * frameBytes / lineBytesPerSecond, benchmark::Counter::kIsRate);
}

void BM_ReadData_RecordingWindow(benchmark::State& st) {
    runFrames(st, recordingWindow, st.range(0) != 0, Drive::engine);
}
BENCHMARK(BM_ReadData_RecordingWindow)->ArgName("trace")->Arg(0)->Arg(1);

void BM_ReadData_QtWindow(benchmark::State& st) {
    runFrames(st, qtWindow, st.range(0) != 0, Drive::engine);
}
BENCHMARK(BM_ReadData_QtWindow)->ArgName("trace")->Arg(0)->Arg(1);

void BM_MainLoopPass_QtWindow(benchmark::State& st) {
    runFrames(st, qtWindow, st.range(0) != 0, Drive::mainLoop);
}
BENCHMARK(BM_MainLoopPass_QtWindow)->ArgName("trace")->Arg(0)->Arg(1);

void BM_ReadData_QtWindowHidden(benchmark::State& st) {
    runFrames(st, hiddenQtWindow, false, Drive::engine);
}
BENCHMARK(BM_ReadData_QtWindowHidden);

void BM_ReadData_QtWindowDrawCapped(benchmark::State& st) {
    runFrames(st, drawCappedWindow, false, Drive::engine);
}
BENCHMARK(BM_ReadData_QtWindowDrawCapped);

void BM_MainLoopPass_QtWindowDrawCapped(benchmark::State& st) {
    runFrames(st, drawCappedWindow, false, Drive::mainLoop);
}
BENCHMARK(BM_MainLoopPass_QtWindowDrawCapped);

// The whole pass per frame with the weight chart open and listening, next to the same window
// without it: bench/chart-cost divides the two from one run. Both listen with the screen's
// status line, as the tool does.
void BM_MainLoopPass_Chart(benchmark::State& st) {
    const bool chartOpen = st.range(0) != 0;
    Rig rig(qtWindow, false);
    auto& window = dynamic_cast<kav::QtWindow&>(*rig.window);
    window.setInputPending([&rig] { return rig.port.bytesWaiting(); });
    rig.state.events.add(rig.state.screen);
    if (chartOpen) {
        rig.state.events.add(window.weightChart());
        // Ten minutes already drawn: every redraw then carries every point the chart keeps.
        const double now = rig.clock.now();
        for (int i = 0; i < 6000; ++i) {
            kav::LiveWeight reading;
            reading.weight = std::to_string((i * 37) % 30000);
            reading.unit = "kg";
            reading.stable = i % 20 >= 10;
            reading.seconds = now - kav::WeightChart::spanSeconds + i * 0.1;
            window.weightChart().liveWeight(reading);
        }
        window.openWeightChart();
        QCoreApplication::processEvents();
    }
    const kav::LoopConfig config{rig.scratch.file("kav-com.xml"), ""};
    int left = 0;
    for (auto _ : st) {
        if (left == 0) {
            st.PauseTiming();
            rig.port.feed(frameBatch());
            left = batchFrames;
            st.ResumeTiming();
        }
        kav::mainLoopPass(*rig.tool, config);
        --left;
    }
    if (rig.state.line.weight == "0" || !rig.state.line.isRun ||
        (chartOpen && window.weightChart().redraws() == 0)) {
        st.SkipWithError("the frames were not decoded or the chart never drew");
        return;
    }
    const auto frames = static_cast<double>(st.iterations());
    st.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    st.counters["x_line"] =
        benchmark::Counter(frames * frameBytes / lineBytesPerSecond, benchmark::Counter::kIsRate);
    if (chartOpen) {
        st.counters["redraws"] = window.weightChart().redraws();
    }
}
BENCHMARK(BM_MainLoopPass_Chart)->ArgName("chart")->Arg(0)->Arg(1);

// One operator log line, as the datalogger adds at every entry, with N lines logged before.
void BM_OperatorLog_QtWindow(benchmark::State& st) {
    ScratchDir scratch;
    kav::ToolState state;
    state.settings = kav::defaultSettings(scratch.path().string());
    kav::QtWindow window(kav::windowSetup(state, ""));
    window.show();
    ScriptedPort port;
    kav::SystemClock clock;
    const kav::DebugTrace trace(clock, false, scratch.file("debug.txt"));
    kav::Tool tool{state, window, port, clock, trace};
    const std::string line = "14.12.2026, 06:27:39: 1175.0kg saved in data.csv";
    for (std::int64_t i = 0; i < st.range(0); ++i) {
        state.messages += line;
        state.messages += '\n';
    }
    window.setText(kav::Element::message, state.messages);
    QCoreApplication::processEvents();
    for (auto _ : st) {
        tool.log(line);
        window.refresh();
    }
}
// An hour, 8 hours and a day of the datalogger at 1 s.
BENCHMARK(BM_OperatorLog_QtWindow)
    ->ArgName("lines")
    ->Arg(100)
    ->Arg(3600)
    ->Arg(28800)
    ->Arg(86400)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The real window needs a QApplication; without a display it draws offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
