// The real settings dialog: its widgets' events, a problem beside its field, and Settings ->
// Connections... in the real window putting a changed value into kav-com.xml.
#include "ui/qt_settings_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "loop/main_loop.h"
#include "loop/startup.h"
#include "settings/settings_file.h"
#include "support/harness.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;

SettingsDialogLayout twoFields() {
    SettingsDialogLayout layout;
    layout.title = "Connections";
    layout.fields = {{"feed/port", "HTTP feed", "Port", "8112", false, "8112"},
                     {"reconnect", "Line", "Reconnect automatically", "False", true, ""}};
    layout.groupNotes["HTTP feed"] = "Takes effect at the next start.";
    layout.save = "Save";
    layout.cancel = "Cancel";
    return layout;
}

TEST(QtSettingsDialog, HandsOutItsValuesAndShowsAProblemBesideItsField) {
    QtSettingsDialog dialog(twoFields(), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.field("feed/port"))->text(), "8112");
    EXPECT_FALSE(dialog.problem("feed/port")->isVisible());

    QTest::mouseClick(dialog.field("reconnect"), Qt::LeftButton);
    SettingsDialogEvent event = dialog.read(0);
    EXPECT_FALSE(event.done);
    EXPECT_FALSE(event.saved);
    EXPECT_EQ(event.values,
              (std::map<std::string, std::string>{{"feed/port", "8112"}, {"reconnect", "True"}}));

    dialog.setProblem("feed/port", "no port number");
    EXPECT_TRUE(dialog.problem("feed/port")->isVisible());
    EXPECT_EQ(dialog.problem("feed/port")->text(), "no port number");
    dialog.setProblem("mqtt", "<mqtt><password> is not read from the settings file");
    EXPECT_TRUE(dialog.problem("mqtt")->isVisible());
    dialog.setProblem("feed/port", "");
    EXPECT_FALSE(dialog.problem("feed/port")->isVisible());

    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.read(0).saved);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.read(0).done);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.read(0).done);
}

// Runs `step` on the open settings dialog once `ready` holds for it, looking again at each turn
// of the event loop: the dialog's own round decides when that is, not a clock.
void whenDialog(QtWindow& window, std::function<bool(QtSettingsDialog&)> ready,
                std::function<void(QtSettingsDialog&)> step, int turnsLeft = 100000) {
    QTimer::singleShot(0, &window, [&window, ready, step, turnsLeft] {
        auto* dialog = dynamic_cast<QtSettingsDialog*>(window.openDialog());
        if (dialog != nullptr && ready(*dialog)) {
            step(*dialog);
        } else if (turnsLeft > 0) {
            whenDialog(window, ready, step, turnsLeft - 1);
        } else {
            ADD_FAILURE() << "the settings dialog never got there";
        }
    });
}

QLineEdit* textField(QtSettingsDialog& dialog, const std::string& key) {
    return qobject_cast<QLineEdit*>(dialog.field(key));
}

TEST(QtSettingsDialogInTheWindow, AChangedPortLandsInTheFileAndABadOneIsRefusedWithItsReason) {
    Harness h;
    const std::string path = h.scratch.file("kav-com.xml");
    const std::string extended =
        "<extended>\n        <!-- the plant's -->\n        <opcua port=\"4840\"/>\n"
        "        <feed>\n            <port>8112</port>\n        </feed>\n    </extended>";
    writeFile(path,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n    <basic>\n"
              "        <language>en</language>\n    </basic>\n    " +
                  extended + "\n</settings>\n");
    const std::string message = startup(h.state, h.port, path, h.scratch.path().string());
    QtWindow window(windowSetup(h.state, message));
    window.show();
    Tool tool{h.state, window, h.port, h.clock, h.trace};

    QAction* entry = nullptr;
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        if (action->text() == "Connections...") {
            entry = action;
        }
    }
    ASSERT_NE(entry, nullptr);

    bool refused = false;
    whenDialog(
        window, [](QtSettingsDialog&) { return true; },
        [](QtSettingsDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Connections");
            EXPECT_EQ(textField(dialog, "feed/port")->text(), "8112");
            textField(dialog, "feed/port")->setText("70000");
            QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
    whenDialog(
        window, [](QtSettingsDialog& dialog) { return dialog.problem("feed/port")->isVisible(); },
        [&refused](QtSettingsDialog& dialog) {
            refused = true;
            EXPECT_EQ(
                dialog.problem("feed/port")->text().toStdString(),
                "feed setting \"port\" is no port number (1 to 65535): \"70000\", using 8112");
            textField(dialog, "feed/port")->setText("9000");
            QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
    entry->trigger();
    ASSERT_EQ(mainLoopPass(tool, {path, ""}), PassEnd::goOn);

    EXPECT_TRUE(refused);
    EXPECT_EQ(window.openDialog(), nullptr);
    const std::string written = readFile(path);
    EXPECT_THAT(written,
                HasSubstr(std::string(extended).replace(extended.find("8112"), 4, "9000")));
    EXPECT_THAT(h.state.messages, HasSubstr("Settings saved"));
}

}  // namespace
}  // namespace kav::testing
