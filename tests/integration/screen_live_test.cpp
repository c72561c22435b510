// The operator's screen against kav-scale-sim with the real window and port: the status line of
// a read-out, and the automatic reconnect when the device is pulled and put back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "loop/screen.h"
#include "support/live_link_fixture.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class ScreenLiveTest : public LiveLinkTest {
  protected:
    std::string status() const {
        return qobject_cast<QLabel*>(window->element(Element::status))->text().toStdString();
    }
    // A click on an entry of the Settings menu, as the operator makes it.
    void chooseSetting(const QString& text) {
        QMenu* settings = window->menuBar()->actions().at(0)->menu();
        for (QAction* entry : settings->actions()) {
            if (entry->text() == text) {
                entry->trigger();
                return;
            }
        }
        FAIL() << "no entry " << text.toStdString();
    }
};

TEST_F(ScreenLiveTest, TheStatusLineCountsAReadoutAsItArrivesThenNamesItsFile) {
    start({"--rate", "10", "--records", "10"});
    ASSERT_TRUE(runUntil([this] { return status().find("last frame: ") != std::string::npos; }));
    EXPECT_THAT(status(), MatchesRegex(".*, 9600 baud, last frame: [0-9]+ s"));

    pressRead();
    std::vector<std::string> shown;
    ASSERT_TRUE(runUntil([&] {
        if (shown.empty() || shown.back() != status()) {
            shown.push_back(status());
        }
        return logged("dataset(s) received");
    })) << state.messages;
    // One in five records is malformed: 8 records and 2 trash, counted as they came.
    EXPECT_THAT(shown, ::testing::Contains("reading: 4 records, 1 trash"));
    EXPECT_THAT(status(), MatchesRegex("saved: .*\\.csv, 8 records"));
}

TEST_F(ScreenLiveTest, APulledDeviceIsReopenedByItselfWhenItIsBack) {
    start({"--rate", "10"});
    chooseSetting("Reconnect automatically");
    ASSERT_TRUE(runUntil([this] { return reconnectchosen(state); }));
    const std::string link = scale->link();

    scale->say("unplug");
    ASSERT_TRUE(runUntil([&] { return logged("waiting for " + link + "…"); })) << state.messages;
    EXPECT_FALSE(state.line.isRun);
    EXPECT_EQ(status(), "waiting for " + link + "…");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(window->element(Element::connect))->text(),
              "Disconnect");

    scale->say("plug");
    ASSERT_TRUE(runUntil([this] { return logged("reconnected"); })) << state.messages;
    state.line.weight = "0";
    ASSERT_TRUE(runUntil([this] { return state.line.weight != "0"; })) << state.messages;
    EXPECT_TRUE(state.line.isRun);
    const auto count = [this](const std::string& line) {
        std::size_t found = 0;
        for (auto at = state.messages.find(line); at != std::string::npos;
             at = state.messages.find(line, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("waiting for"), 1u) << state.messages;
    EXPECT_EQ(count("reconnected"), 1u) << state.messages;
}

TEST_F(ScreenLiveTest, TheOperatorsDisconnectWhileWaitingEndsTheReconnect) {
    start({"--rate", "10"});
    chooseSetting("Reconnect automatically");
    scale->say("unplug");
    ASSERT_TRUE(runUntil([this] { return logged("waiting for "); })) << state.messages;
    press(Element::connect);
    ASSERT_TRUE(runUntil([this] { return logged("reconnect stopped"); })) << state.messages;
    scale->say("plug");
    // Some passes of a little over two seconds' worth: no try is made.
    runUntil([] { return false; }, 30);
    EXPECT_FALSE(state.line.isRun);
    EXPECT_FALSE(logged("reconnected"));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(window->element(Element::connect))->text(), "Connect");
}

}  // namespace
}  // namespace kav::testing
