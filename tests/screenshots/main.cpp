// Screenshots of the operator's screen for docs/: the window with a settled weight and during a
// read-out, the delete question, the weight chart and the Connections dialog, against
// kav-scale-sim, in the language given.
// Run by scripts/screenshots under Xvfb; not a test.
//
//   kav-screenshots <en|de> <folder for the PNG files>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/tool/clock.h"
#include "core/tool/debug_trace.h"
#include "core/tool/tool.h"
#include "link/qt_serial_port.h"
#include "loop/connections_entry.h"
#include "loop/main_loop.h"
#include "loop/session_views.h"
#include "loop/startup.h"
#include "session/transactions.h"
#include "support/harness.h"
#include "support/simulated_scale.h"
#include "ui/qt_window.h"
#include "ui/theme.h"
#include "ui/weight_chart.h"

namespace {

using kav::testing::ScratchDir;
using kav::testing::SimulatedScale;

bool save(QWidget& widget, const std::string& path) {
    const bool saved = widget.grab().save(QString::fromStdString(path));
    std::fprintf(stderr, "kav-screenshots: %s %s\n", saved ? "wrote" : "could not write",
                 path.c_str());
    return saved;
}

int run(const std::string& language, const std::string& out) {
    ScratchDir scratch;
    SimulatedScale scale(scratch.path().string(),
                         {"--rate", "10", "--decimals", "1", "--records", "120", "--seed", "3"});
    const std::string settingsPath = scratch.file("kav-com.xml");
    std::string settings = kav::testing::settingsFor(scale.link(), scratch.path().string());
    const std::string english = "<language>en</language>";
    settings.replace(settings.find(english), english.size(),
                     "<language>" + language + "</language>");
    kav::testing::writeFile(settingsPath, settings);

    kav::ToolState state;
    kav::QtSerialPort port;
    kav::SystemClock clock;
    const kav::DebugTrace trace(clock, false, scratch.file("debug.txt"));
    const std::string message =
        kav::startup(state, port, settingsPath, scratch.path().string(), KAV_LOCALE_DIR);
    kav::QtWindow window(kav::windowSetup(state, message));
    window.setInputPending([&port] { return port.bytesWaiting(); });
    port.onBytesArrived([&window] { window.wake(); });
    window.show();
    kav::Tool tool{state, window, port, clock, trace};
    state.events.add(window.weightChart());
    const kav::LoopConfig config{settingsPath, ""};
    const auto runUntil = [&](const std::function<bool()>& done, int passes) {
        for (int pass = 0; pass < passes && !done(); ++pass) {
            kav::mainLoopPass(tool, config);
        }
        return done();
    };
    const auto runFor = [&](double seconds) {
        const double end = clock.now() + seconds;
        runUntil([&] { return clock.now() >= end; }, 100000);
    };

    if (!runUntil([&] { return state.line.isRun && state.line.weight != "0"; }, 300)) {
        std::fprintf(stderr, "kav-screenshots: no weight from the scale\n");
        return 1;
    }
    // The weight settling twice, for the chart.
    scale.say("load 1200");
    runFor(6);
    scale.say("load 2450");
    runFor(6);
    // The window as the operator sees it most of the day: a settled weight, its lamps and the
    // status line.
    bool saved = save(window, out + "/window-" + language + ".png");

    kav::WindowEvent press;
    press.values =
        std::map<kav::Element, std::string>{{kav::Element::folder, scratch.path().string()}};
    kav::readdata_pressed(kav::roomOf(tool), press);
    runUntil([&] { return state.line.received_dataset.size() >= 45; }, 3000);
    saved = save(window, out + "/screen-readout-" + language + ".png") && saved;
    runUntil([&] { return state.line.mode == kav::Mode::show && state.line.trials == 0; }, 3000);

    // The delete question, answered No once it is drawn.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            answer.stop();
            saved = save(*box, out + "/screen-delete-" + language + ".png") && saved;
            box->button(QMessageBox::No)->click();
        }
    });
    answer.start(300);
    qobject_cast<QAbstractButton*>(window.element(kav::Element::del))->click();
    runUntil([&] { return !answer.isActive(); }, 100);

    window.openWeightChart();
    runFor(1);
    window.weightChart().redraw();
    QApplication::processEvents();
    saved = save(window.weightChart(), out + "/screen-chart-" + language + ".png") && saved;

    // Settings -> Connections..., drawn with the values in force and closed unchanged.
    QTimer connections;
    QObject::connect(&connections, &QTimer::timeout, [&] {
        QDialog* dialog = window.openDialog();
        if (dialog != nullptr && dialog->isVisible()) {
            connections.stop();
            saved = save(*dialog, out + "/screen-connections-" + language + ".png") && saved;
            dialog->reject();
        }
    });
    connections.start(300);
    kav::editconnections(tool, settingsPath);
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kav-screenshots <en|de> <folder>\n");
        return 2;
    }
    kav::applyDarkGreyTheme(application);
    return run(argv[1], argv[2]);
}
