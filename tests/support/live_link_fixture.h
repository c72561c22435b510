// A fixture for the live link tests: the loop with the real window, port and clock against the
// simulated scale.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "link/qt_serial_port.h"
#include "loop/main_loop.h"
#include "loop/session_views.h"
#include "loop/startup.h"
#include "session/transactions.h"
#include "support/harness.h"
#include "support/simulated_scale.h"
#include "ui/qt_window.h"

namespace kav::testing {

// The tool's loop with the real window (offscreen), the real serial port and the real clock,
// against kav-scale-sim in a scratch folder.
class LiveLinkTest : public ::testing::Test {
  protected:
    // Starts the scale and the tool; CSV files go to `folder` (the scratch folder if empty).
    void start(const std::vector<std::string>& scaleOptions, const std::string& baudrate = "9600",
               int loginterval = 0, std::string folder = {}) {
        scale = std::make_unique<SimulatedScale>(scratch.path().string(), scaleOptions);
        settingsPath = scratch.file("kav-com.xml");
        if (folder.empty()) {
            folder = scratch.path().string();
        }
        writeFile(settingsPath, settingsFor(scale->link(), folder, baudrate, loginterval));
        const std::string message = startup(state, port, settingsPath, scratch.path().string());
        window = std::make_unique<QtWindow>(windowSetup(state, message));
        window->setInputPending([this] { return port.bytesWaiting(); });
        port.onBytesArrived([this] { window->wake(); });
        tool = std::make_unique<Tool>(Tool{state, *window, port, clock, trace});
        ASSERT_TRUE(runUntil([this] { return state.line.weight != "0"; })) << state.messages;
    }

    // Runs loop passes until the condition holds; each pass waits at most 0.1 s.
    bool runUntil(const std::function<bool()>& condition, int passes = 300) {
        for (int pass = 0; pass < passes; ++pass) {
            if (condition()) {
                return true;
            }
            mainLoopPass(*tool, {settingsPath, ""});
        }
        return condition();
    }
    void press(Element key) { qobject_cast<QAbstractButton*>(window->element(key))->click(); }
    bool logged(const std::string& text) const {
        return state.messages.find(text) != std::string::npos;
    }
    std::vector<std::string> csvFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            if (entry.path().extension() == ".csv") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
    // Answers the next question box with `button` once it is up, from inside its event loop.
    void answerNextQuestion(QMessageBox::StandardButton button) {
        answering_ = std::make_unique<QTimer>();
        QObject::connect(answering_.get(), &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible() && box->button(button) != nullptr) {
                answering_->stop();
                box->button(button)->click();
            }
        });
        answering_->start(20);
    }
    void pressRead() {
        WindowEvent press;
        press.values = std::map<Element, std::string>{{Element::folder, scratch.path().string()}};
        readdata_pressed(roomOf(*tool), press);
    }

    ScratchDir scratch;
    std::unique_ptr<SimulatedScale> scale;
    std::string settingsPath;
    ToolState state;
    QtSerialPort port;
    SystemClock clock;
    DebugTrace trace{clock, true, scratch.file("debug.txt")};
    std::unique_ptr<QtWindow> window;
    std::unique_ptr<Tool> tool;

  private:
    std::unique_ptr<QTimer> answering_;
};

}  // namespace kav::testing
