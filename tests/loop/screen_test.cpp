// The status line, the lamps after the port closed and the automatic reconnect, driven through
// main loop passes against the fakes.
#include "loop/screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "loop/main_loop.h"
#include "settings/extended_values_read.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The tool against the fakes with the screen listening, and the steps the tests take.
struct ScreenRig {
    ScreenRig() {
        h.state.events.add(h.state.screen);
        h.window.inputs[Element::comport] = "COM3 - USB Serial Port";
        h.window.inputs[Element::folder] = h.scratch.path().string();
    }

    PassEnd pass() {
        h.window.scriptTimeout();
        return runPass();
    }
    template <typename Input>
    PassEnd pass(Input input) {
        h.window.script(input);
        return runPass();
    }
    PassEnd runPass() { return mainLoopPass(h.tool, {h.scratch.file("kav-com.xml"), ""}); }
    std::string status() { return h.window[Element::status].text; }
    // As a settings file saying <reconnect>True</reconnect> is read at load.
    void chooseReconnect() {
        setElementText(h.state.extendedsettings, {"reconnect"}, "True");
        h.state.extendedValues = readExtendedValues(h.state.extendedsettings, h.state.settings);
    }
    // The port fails and cannot be opened again: the device was pulled.
    void pullDevice() {
        h.port.failOpen = true;
        h.port.feedFailures(errortreshold);
        for (int i = 0; i < 10 && h.state.line.isRun; ++i) {
            pass();
        }
        ASSERT_FALSE(h.state.line.isRun);
    }
    long attempts() const {
        const auto lines = h.debugLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("reconnect to COM3 failed");
        });
    }
    long logged(const std::string& line) const {
        const auto lines = h.logLines();
        return std::count(lines.begin(), lines.end(), line);
    }

    Harness h;
};

class ScreenTest : public ::testing::Test, public ScreenRig {};

TEST_F(ScreenTest, TheStatusLineShowsTheLineTheReadoutAndItsFile) {
    pass();
    EXPECT_EQ(status(), "not connected");
    pass(Element::connect);
    EXPECT_EQ(status(), "COM3, 9600 baud, no frame yet");
    h.port.feed(onLine(liveFrame()));
    pass();
    EXPECT_EQ(status(), "COM3, 9600 baud, last frame: 0 s");
    h.clock.advance(3.4);
    pass();
    EXPECT_EQ(status(), "COM3, 9600 baud, last frame: 3 s");

    pass(Element::read);
    h.port.feed(onLine("OK"));
    pass();
    EXPECT_EQ(status(), "reading: 0 records, 0 trash");
    // Counted as each record arrives, trash apart.
    const std::pair<std::string, std::string> records[] = {
        {storedRecord(), "reading: 1 records, 0 trash"},
        {storedRecord("ABCDX"), "reading: 1 records, 1 trash"},
        {storedRecord("AB018"), "reading: 2 records, 1 trash"}};
    for (const auto& [record, shown] : records) {
        h.port.feed(onLine(record));
        pass();
        EXPECT_EQ(status(), shown);
    }
    h.port.feed(onLine("OK"));
    pass();
    ASSERT_THAT(status(), HasSubstr("saved: " + h.scratch.path().string()));
    EXPECT_THAT(status(), HasSubstr(".csv, 2 records"));

    // After a minute the line is shown again.
    h.clock.advance(61);
    pass();
    EXPECT_EQ(status(), "COM3, 9600 baud, last frame: 64 s");
}

// A tool that publishes to a broker shows it beside the line.
TEST_F(ScreenTest, TheBrokersStateStandsBesideTheLine) {
    h.state.screen.brokerstatus = "broker not connected, 12 messages waiting";
    pass();
    EXPECT_EQ(status(), "not connected | broker not connected, 12 messages waiting");
    pass(Element::connect);
    EXPECT_EQ(status(),
              "COM3, 9600 baud, no frame yet | broker not connected, 12 messages waiting");
}

// Catches lamps that keep the colours of a scale nobody hears any more.
TEST_F(ScreenTest, TheScaleLampsGoDarkWhenThePortCloses) {
    struct Case {
        const char* how;
        std::function<void(ScreenRig&)> close;
    };
    const Case cases[] = {
        {"Disconnect", [](ScreenRig& t) { t.pass(Element::connect); }},
        {"silence",
         [](ScreenRig& t) {
             for (int i = 0; i < comtimeout && t.h.state.line.isRun; ++i) {
                 t.pass();
             }
         }},
        {"device pulled", [](ScreenRig& t) { t.pullDevice(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ScreenRig t;
        // The programs around the tool (the feed, a broker) hear of it once as well.
        struct ClosedCount : ToolEvents {
            void linkClosed() override { ++count; }
            int count = 0;
        } closed;
        t.h.state.events.add(closed);
        t.pass(Element::connect);
        t.h.port.feed(onLine(liveFrame('0', "   250", 'N')));
        t.pass();
        t.h.window.setBackground(Element::flagAdd, "#FF0");
        ASSERT_EQ(t.h.window[Element::flagTara].background, "#FFF");
        c.close(t);
        ASSERT_FALSE(t.h.state.line.isRun);
        for (const Element lamp : {Element::ready, Element::pulsegraph, Element::flagTara}) {
            EXPECT_EQ(t.h.window[lamp].background, "#000") << lamp;
        }
        // The open sum is the tool's own and still open.
        EXPECT_EQ(t.h.window[Element::flagAdd].background, "#FF0");
        t.pass();
        EXPECT_EQ(closed.count, 1);
    }
}

TEST_F(ScreenTest, ALostLineIsReopenedEveryTwoSecondsAndTheOutcomeLoggedOnce) {
    chooseReconnect();
    pass(Element::connect);
    pullDevice();
    EXPECT_EQ(logged("waiting for COM3…"), 1);
    EXPECT_EQ(h.window[Element::connect].text, "Disconnect");
    EXPECT_EQ(status(), "waiting for COM3…");

    // Tries at 2, 4 and 6 s after the loss, silently.
    for (int quarters = 1; quarters <= 24; ++quarters) {
        h.clock.advance(0.25);
        pass();
    }
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(logged("waiting for COM3…"), 1);
    EXPECT_FALSE(h.state.line.isRun);

    // The device is back: the next try opens it and the tool goes on as after Connect.
    h.port.failOpen = false;
    h.clock.advance(2);
    pass();
    EXPECT_TRUE(h.state.line.isRun);
    EXPECT_EQ(logged("reconnected"), 1);
    EXPECT_EQ(h.port.settings.name, "COM3");
    EXPECT_EQ(h.state.line.mode, Mode::show);
    EXPECT_TRUE(h.window[Element::read].enabled);
    EXPECT_EQ(h.window[Element::connect].text, "Disconnect");
    h.port.feed(onLine(liveFrame('0', "   260")));
    pass();
    EXPECT_EQ(h.window[Element::weight].text, "260kg");
    h.clock.advance(10);
    pass();
    EXPECT_EQ(attempts(), 3);
}

// Catches a status line that keeps telling of a read-out saved a moment ago while the line it
// came over is lost and being reopened (the saved file is named for a minute).
TEST_F(ScreenTest, ALostLineBeingReopenedReplacesTheSavedFileAtOnce) {
    chooseReconnect();
    pass(Element::connect);
    h.port.feed(onLine(liveFrame()));
    pass(Element::read);
    h.port.feed(onLine("OK"));
    pass();
    h.port.feed(onLine(storedRecord() + "OK"));
    pass();
    h.port.feed(onLine(liveFrame()));
    pass();
    ASSERT_THAT(status(), HasSubstr("saved: "));
    pullDevice();
    EXPECT_EQ(status(), "waiting for COM3…");
    h.clock.advance(0.5);
    pass();
    EXPECT_EQ(status(), "waiting for COM3…");
    // Back again: the saved file is still within its minute and shown again.
    h.port.failOpen = false;
    h.clock.advance(2);
    pass();
    ASSERT_TRUE(h.state.line.isRun);
    EXPECT_THAT(status(), HasSubstr("saved: "));
}

// Catches a reconnect that fights the operator, or one that runs without being chosen.
TEST_F(ScreenTest, NoReconnectUnlessChosenAndTheOperatorsDisconnectStopsIt) {
    struct Case {
        const char* name;
        bool chosen;
        std::function<void(ScreenRig&)> end;
        const char* lastLog;
    };
    const Case cases[] = {
        {"not chosen", false, [](ScreenRig& t) { t.pullDevice(); },
         "auto baudrate-changing failed"},
        {"Disconnect while connected", true, [](ScreenRig& t) { t.pass(Element::connect); },
         "port closed"},
        {"Disconnect while waiting", true,
         [](ScreenRig& t) {
             t.pullDevice();
             t.pass(Element::connect);
         },
         "reconnect stopped"},
        {"switched off while waiting", true,
         [](ScreenRig& t) {
             t.pullDevice();
             t.pass(MenuEntry::reconnect);
         },
         "reconnect stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRig t;
        if (c.chosen) {
            t.chooseReconnect();
        }
        t.pass(Element::connect);
        c.end(t);
        t.h.port.failOpen = false;
        for (int i = 0; i < 5; ++i) {
            t.h.clock.advance(2);
            t.pass();
        }
        EXPECT_FALSE(t.h.state.line.isRun);
        EXPECT_EQ(t.attempts(), 0);
        EXPECT_THAT(t.h.logLines().back(), HasSubstr(c.lastLog));
        EXPECT_EQ(t.h.window[Element::connect].text, "Connect");
        EXPECT_EQ(t.status(), "not connected");
    }
}

TEST_F(ScreenTest, TheMenuEntrySwitchesTheExtendedSettingThatIsSaved) {
    EXPECT_FALSE(reconnectchosen(h.state));
    pass(MenuEntry::reconnect);
    EXPECT_TRUE(reconnectchosen(h.state));
    pass(MenuEntry::saveSettings);
    EXPECT_THAT(readFile(h.scratch.file("kav-com.xml")),
                HasSubstr("<extended>\n        <reconnect>True</reconnect>"));
    pass(MenuEntry::reconnect);
    EXPECT_FALSE(reconnectchosen(h.state));
    EXPECT_EQ(findElement(h.state.extendedsettings, {"reconnect"})->text, "False");
}

TEST_F(ScreenTest, OpenFolderShowsTheFieldsFolderOrSaysWhyNot) {
    pass(MenuEntry::openFolder);
    EXPECT_THAT(h.window.foldersOpened, ::testing::ElementsAre(h.scratch.path().string()));

    h.window.folderOpens = false;
    pass(MenuEntry::openFolder);
    EXPECT_EQ(h.logLines().back(), "cannot open folder " + h.scratch.path().string());

    h.window.inputs[Element::folder] = h.scratch.file("missing");
    pass(MenuEntry::openFolder);
    EXPECT_EQ(h.logLines().back(), "folder error");
    EXPECT_EQ(h.window.foldersOpened.size(), 2u);
}

}  // namespace
}  // namespace kav::testing
