// The real datalogger dialog: values taken over while it is open, and its OK.
#include "ui/qt_datalogger_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "loop/startup.h"
#include "session/datalogger.h"
#include "support/harness.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

// Runs the real dialog loop while timed steps act on the open dialog like an operator.
class DialogScript {
  public:
    explicit DialogScript(QtWindow& window) : window_(window) {}
    void then(std::function<void(QtDataloggerDialog&)> step) { steps_.push_back(std::move(step)); }
    void run(Tool& tool) {
        next();
        open_datalogger_settings(tool.window, tool.state.settings, tool.state.iconpath);
    }
    int stepsDone() const { return done_; }

  private:
    // The window is the timer's context: a step still due when the test ends dies with it
    // instead of running in the next test against this script's freed memory.
    void next() {
        QTimer::singleShot(150, &window_, [this] {
            auto* dialog = static_cast<QtDataloggerDialog*>(window_.openDialog());
            // A closed dialog or a used-up queue ends the chain here, since next() is not called
            // again.
            if (dialog == nullptr || done_ >= static_cast<int>(steps_.size())) {
                return;
            }
            // The next timer starts after the step has returned, so the dialog has 150 ms to react
            // before the following step checks it.
            steps_[static_cast<std::size_t>(done_++)](*dialog);
            next();
        });
    }

    QtWindow& window_;
    std::vector<std::function<void(QtDataloggerDialog&)>> steps_;
    int done_ = 0;
};

class QtDataloggerDialogTest : public ::testing::Test {
  protected:
    QtDataloggerDialogTest() {
        const std::string message =
            startup(h.state, h.port, h.scratch.file("kav-com.xml"), h.scratch.path().string());
        window = std::make_unique<QtWindow>(windowSetup(h.state, message));
        window->show();
        // Set after startup, so the dialog opens on 30 whatever startup put there.
        h.state.settings.setLoginterval(30);
    }

    Tool tool() { return {h.state, *window, h.port, h.clock, h.trace}; }

    Harness h;
    std::unique_ptr<QtWindow> window;
};

TEST_F(QtDataloggerDialogTest, ValuesAreTakenOverBeforeOkAndKeptWhenClosed) {
    Tool realTool = tool();
    DialogScript operatorSteps(*window);
    operatorSteps.then([](QtDataloggerDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Datalogger");
        EXPECT_EQ(dialog.intervalBox()->currentText(), "30");
        EXPECT_EQ(dialog.intervalBox()->count(), 15);
        EXPECT_FALSE(dialog.motionBox()->isChecked());
        dialog.intervalBox()->setCurrentText("5");
        QTest::mouseClick(dialog.motionBox(), Qt::LeftButton);
    });
    operatorSteps.then([this](QtDataloggerDialog&) {
        // Taken over while the dialog is still open.
        EXPECT_EQ(h.state.settings.loginterval(), 5);
        EXPECT_TRUE(h.state.settings.logonlyaftermotion());
    });
    // "7s" is not taken over: the next step still finds 5 in the settings and the field red.
    operatorSteps.then([](QtDataloggerDialog& dialog) { dialog.intervalBox()->setEditText("7s"); });
    operatorSteps.then([this](QtDataloggerDialog& dialog) {
        EXPECT_EQ(h.state.settings.loginterval(), 5);
        const QColor shown = dialog.intervalBox()->lineEdit()->palette().color(QPalette::Base);
        EXPECT_EQ(shown.name().toUpper(), "#FF0000");
        dialog.close();  // the window's close button: no Cancel, the values stay
    });
    operatorSteps.run(realTool);

    EXPECT_EQ(operatorSteps.stepsDone(), 4);
    EXPECT_EQ(window->openDialog(), nullptr);
    EXPECT_EQ(h.state.settings.loginterval(), 5);
    EXPECT_TRUE(h.state.settings.logonlyaftermotion());
}

TEST_F(QtDataloggerDialogTest, OkEndsTheDialog) {
    Tool realTool = tool();
    DialogScript operatorSteps(*window);
    // "off" is stored as an interval of 0, which the fixture's 30 cannot be mistaken for.
    operatorSteps.then(
        [](QtDataloggerDialog& dialog) { dialog.intervalBox()->setCurrentText("off"); });
    operatorSteps.then(
        [](QtDataloggerDialog& dialog) { QTest::mouseClick(dialog.okButton(), Qt::LeftButton); });
    operatorSteps.run(realTool);
    EXPECT_EQ(h.state.settings.loginterval(), 0);
}

}  // namespace
}  // namespace kav::testing
