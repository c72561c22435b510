// The main loop on the recording window: Connect and Disconnect, the channel, Tara and Null, the
// unit and folder, Exit, the quickstart, the About box and the settings' save.
#include "loop/main_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "core/tool/constants.h"
#include "core/tool/decimal.h"
#include "core/tool/remote_commands.h"
#include "link/protocol.h"
#include "support/frames.h"
#include "support/harness.h"
#include "support/pseudo_terminal.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MainLoopTest : public ::testing::Test {
  protected:
    void run() { runMainLoop(h.tool, {h.scratch.file("kav-com.xml"), "help@scale.example"}, {}); }

    Harness h;
};

TEST_F(MainLoopTest, ConnectOpensAdmittedPortsAndRefusesOthers) {
    PseudoTerminal pty;
    struct Case {
        std::string dropdown;
        bool opens;
        std::string openedName;
        std::string firstLog;
    };
    const Case cases[] = {
        {"COM3 - USB Serial Port (COM3)", true, "COM3", "opening COM3"},
        {"COM7", true, "COM7", "opening COM7"},
        {pty.devicePath(), true, pty.devicePath(), "opening " + pty.devicePath()},
        {pty.devicePath().substr(5) + " - pseudo terminal", true, pty.devicePath(),
         "opening " + pty.devicePath().substr(5)},
        {"<please choose>", false, "", "please choose COM-Port first"},
        {"/dev/null", false, "", "please choose COM-Port first"},
        {"ttyNOSUCHDEVICE - gone", false, "", "please choose COM-Port first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropdown);
        Harness fresh;
        fresh.window.script(Element::connect, {{Element::comport, c.dropdown}});
        runMainLoop(fresh.tool, {fresh.scratch.file("kav-com.xml"), ""}, {});

        EXPECT_EQ(fresh.state.settings.get("comport"), c.dropdown);
        EXPECT_EQ(fresh.logLines().at(0), c.firstLog);
        EXPECT_EQ(fresh.state.line.isRun, c.opens);
        if (c.opens) {
            EXPECT_EQ(fresh.port.settings.name, c.openedName);
            EXPECT_EQ(fresh.port.settings.baudrate, 9600);
            EXPECT_EQ(fresh.port.settings.databits, 8);
            EXPECT_EQ(fresh.port.settings.parity, 'N');
            EXPECT_EQ(fresh.port.settings.stopbits, 1);
            EXPECT_EQ(fresh.port.settings.timeoutMs, 100);
            EXPECT_EQ(fresh.window[Element::connect].text, "Disconnect");
            EXPECT_TRUE(fresh.window[Element::read].enabled);
            EXPECT_FALSE(fresh.window[Element::total].enabled);
        } else {
            EXPECT_TRUE(fresh.port.openedAt.empty());
            EXPECT_FALSE(fresh.window[Element::read].enabled);
        }
    }
}

TEST_F(MainLoopTest, ConnectResetsTheLinkStateAndUsesTheSavedBaudRate) {
    h.state.settings.set("baudrate", "19200");
    h.state.line.mode = Mode::read;
    h.state.line.newmode = Mode::del;
    h.state.line.trials = 2;
    h.state.line.waitforok = 4;
    h.state.line.timeoutcount = 33;
    h.state.line.activetimeout = readtimeout;
    h.window.script(Element::connect, {{Element::comport, "COM1 - x"}});
    EXPECT_EQ(mainLoopPass(h.tool, {}), PassEnd::goOn);
    EXPECT_EQ(h.port.openedAt, std::vector<int>{19200});
    EXPECT_EQ(h.state.line.mode, Mode::show);
    EXPECT_EQ(h.state.line.newmode, Mode::show);
    EXPECT_EQ(h.state.line.trials, 0);
    EXPECT_EQ(h.state.line.waitforok, 0);
    EXPECT_EQ(h.state.line.activetimeout, readtimeout);
}

TEST_F(MainLoopTest, OpenFailureReportsComErrorAndLeavesButtonsAlone) {
    h.port.failOpen = true;
    h.window.script(Element::connect, {{Element::comport, "COM9 - gone"}});
    run();
    EXPECT_THAT(h.logLines(), ElementsAre("opening COM9", "COM error"));
    EXPECT_FALSE(h.state.line.isRun);
    EXPECT_EQ(h.window[Element::connect].text, "Connect");
    EXPECT_FALSE(h.window[Element::read].enabled);
    EXPECT_EQ(h.debugLines().at(1), "could not open port COM9: No such file or directory");
}

TEST_F(MainLoopTest, DisconnectClosesAndDisablesButtonsButKeepsTheModes) {
    h.window.script(Element::connect, {{Element::comport, "COM1"}});
    h.window.script(Element::connect, {{Element::comport, "COM1"}});
    run();
    EXPECT_THAT(h.logLines(), ElementsAre("opening COM1", "port closed"));
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_FALSE(h.state.line.isRun);
    EXPECT_EQ(h.window[Element::connect].text, "Connect");
    EXPECT_EQ(h.window[Element::weight].text, "");
    for (const Element key : {Element::read, Element::del, Element::tara, Element::null,
                              Element::print, Element::add, Element::total}) {
        EXPECT_FALSE(h.window[key].enabled) << key;
    }
}

TEST_F(MainLoopTest, ChannelFollowUpSendsOnceAndNotForTheSameChannel) {
    h.connect();
    h.window.inputs[Element::channel] = "05";
    h.window.script(Element::channel);
    h.window.scriptTimeout();  // the drop-down still shows 05: nothing more is sent
    h.window.script(Element::channel);
    run();
    const std::string frame("00#f05\x03");
    EXPECT_EQ(h.port.writes, std::vector<std::string>(3, frame));
    EXPECT_EQ(h.state.settings.get("channel"), "05");
    EXPECT_THAT(h.logLines(), ElementsAre("switching to channel 05"));
}

TEST_F(MainLoopTest, AChannelSwitchOnAVanishedDeviceIsAComErrorNotACrash) {
    h.connect();
    h.port.failWrite = true;
    h.window.script(Element::channel, {{Element::channel, "07"}});
    h.window.scriptClose();
    run();
    EXPECT_THAT(h.logLines(), ElementsAre("switching to channel 07", "COM error"));
    EXPECT_EQ(h.state.settings.get("channel"), "01");
}

TEST_F(MainLoopTest, ConnectWithAnotherChannelSwitchesRightAfterOpening) {
    h.window.script(Element::connect, {{Element::comport, "COM1"}, {Element::channel, "12"}});
    run();
    EXPECT_EQ(h.port.writes, std::vector<std::string>(3, std::string("00#f12\x03")));
    EXPECT_THAT(h.logLines(), ElementsAre("opening COM1", "switching to channel 12"));
}

TEST_F(MainLoopTest, TaraAndNullWithThePortClosedOnlyLog) {
    h.window.script(Element::tara);
    h.window.script(Element::null);
    run();
    EXPECT_THAT(h.logLines(), ElementsAre("Tara", "Null"));
    EXPECT_TRUE(h.port.writes.empty());
    EXPECT_THAT(h.debugLines(), ElementsAre("Tara pressed", "Null pressed", "Exit"));
}

TEST_F(MainLoopTest, TaraAndNullWithThePortOpenSendTheControlCodes) {
    h.connect();
    h.state.line.scalenumber = "0A";
    h.window.script(Element::tara);
    h.window.script(Element::null);
    run();
    const std::string tara("\x0A\x31\xCE\x03"), null("\x0A\x33\xCC\x03");
    EXPECT_EQ(h.port.writes, (std::vector<std::string>{tara, tara, tara, null, null, null}));
}

TEST_F(MainLoopTest, ChangeUnitTogglesBetweenKgAndT) {
    h.state.settings.set("unit", "Kilogramm");
    h.window.script(MenuEntry::changeUnit);
    h.window.script(MenuEntry::changeUnit);
    h.window.script(MenuEntry::changeUnit);
    run();
    // kg after the first, t after the second, kg again after the third
    EXPECT_EQ(h.state.settings.get("unit"), "kg");
    EXPECT_THAT(h.logLines(), IsEmpty());
}

TEST_F(MainLoopTest, FolderFieldShowsWhetherTheFolderExists) {
    const std::string good = h.scratch.path().string();
    h.window.script(Element::folder, {{Element::folder, good}});
    h.window.script(Element::folder, {{Element::folder, good + "/missing"}});
    run();
    EXPECT_EQ(h.window[Element::folder].background, "#F00");
    EXPECT_EQ(h.state.settings.get("folder"), good);
    EXPECT_EQ(h.window.updates.front(), "folder.background=#FFF");
}

TEST_F(MainLoopTest, ExitWhileConnectedEndsWithoutAReceivePassOrLogLine) {
    h.connect();
    h.port.feed("stray bytes");
    h.window.script(MenuEntry::exit);
    h.window.script(Element::tara);  // never reached
    run();
    EXPECT_EQ(h.state.line.mode, Mode::exit);
    EXPECT_EQ(h.state.line.newmode, Mode::exit);
    EXPECT_TRUE(h.window.closed);
    EXPECT_EQ(h.port.reads, 0);
    EXPECT_THAT(h.logLines(), IsEmpty());
    EXPECT_EQ(h.clock.pauses, std::vector<double>{0.2});
    EXPECT_THAT(h.debugLines(), ElementsAre("Exit"));
}

TEST_F(MainLoopTest, StartsTheServiceBeforeTheFirstWait) {
    int waitsBeforeStart = -1;
    runMainLoop(h.tool, {}, [&] { waitsBeforeStart = h.window.waits; });
    EXPECT_EQ(waitsBeforeStart, 0);
}

// Catches a hook that runs after the last pass too (it would reopen a port the loop closed).
TEST_F(MainLoopTest, AfterPassRunsBetweenPassesOnly) {
    h.window.scriptTimeout();
    h.window.scriptTimeout();
    std::vector<int> waitsSeen;
    runMainLoop(h.tool, {}, {}, [&] { waitsSeen.push_back(h.window.waits); });
    EXPECT_EQ(waitsSeen, (std::vector<int>{1, 2}));  // the third wait closes the window
}

TEST_F(MainLoopTest, QuickstartConnectsAtTheFirstPassWithTheSavedPort) {
    h.state.line.quickstart = true;
    h.window.scriptTimeout();
    run();
    // The recording window's drop-down shows the placeholder: refused, and quickstart is done.
    EXPECT_FALSE(h.state.line.quickstart);
    EXPECT_EQ(h.debugLines().at(0), "Starting up, opening port");
}

TEST_F(MainLoopTest, AboutShowsNameContactVersionAndWhatTheBuildIncludes) {
    h.window.script(MenuEntry::about);
    run();
    ASSERT_EQ(h.window.messageBoxes.size(), 1u);
    EXPECT_NE(h.window.messageBoxes[0].find("KAV-Setup-Tool\nhelp@scale.example"),
              std::string::npos);
    EXPECT_NE(h.window.messageBoxes[0].find("\nVersion " + std::string(programversion) + "\n"),
              std::string::npos)
        << h.window.messageBoxes[0];
}

// Catches a build's placeholder address shown where the installation names its own contact,
// and an empty line where there is none.
TEST_F(MainLoopTest, TheAboutBoxNamesTheInstallationsContactBeforeTheBuilds) {
    const struct {
        std::string installed, built, opening;
    } cases[] = {
        // The recording window shows a box as "title|text".
        {"", "help@scale.example", "KAV-Setup-Tool|KAV-Setup-Tool\nhelp@scale.example\nVersion "},
        {"Werkstatt Süd, 0711 123", "help@scale.example",
         "KAV-Setup-Tool|KAV-Setup-Tool\nWerkstatt Süd, 0711 123\nVersion "},
        {"", "", "KAV-Setup-Tool|KAV-Setup-Tool\nVersion "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed + "|" + c.built);
        Harness fresh;
        fresh.state.extendedValues.contact = c.installed;
        fresh.window.script(MenuEntry::about);
        runMainLoop(fresh.tool, {fresh.scratch.file("kav-com.xml"), c.built}, {});
        ASSERT_EQ(fresh.window.messageBoxes.size(), 1u);
        EXPECT_TRUE(fresh.window.messageBoxes[0].starts_with(c.opening))
            << fresh.window.messageBoxes[0];
    }
}

// A build without MQTT, spreadsheets or Qt Charts (the Windows program cross-built here) says so in
// the About box, and its chart entry tells why nothing opens.
TEST_F(MainLoopTest, WhatABuildLeavesOutIsNamedInTheAboutBoxAndAtTheChartEntry) {
    const std::string noMqtt = "This build does not publish to an MQTT broker.";
    const std::string noChart = "This build has no weight chart.";
    const std::string noSheets = "This build writes no spreadsheets.";
    const std::string noOpcua = "This build has no OPC UA server.";
    const struct {
        bool mqtt, chart, sheets;
        std::vector<std::string> aboutLines;
        int chartsOpened;
        bool opcua = true;
    } cases[] = {{true, true, true, {}, 1},
                 {false, true, true, {noMqtt}, 1},
                 {true, false, true, {noChart}, 0},
                 {true, true, false, {noSheets}, 1},
                 {true, true, true, {noOpcua}, 1, false},
                 {false, false, false, {noMqtt, noChart, noSheets, noOpcua}, 0, false}};
    for (const auto& c : cases) {
        Harness fresh;
        fresh.window.script(MenuEntry::about);
        fresh.window.script(MenuEntry::weightChart);
        LoopConfig config{fresh.scratch.file("kav-com.xml"), "help@scale.example"};
        config.mqtt = c.mqtt;
        config.chart = c.chart;
        config.spreadsheets = c.sheets;
        config.opcua = c.opcua;
        runMainLoop(fresh.tool, config, {});
        SCOPED_TRACE(std::string("mqtt ") + (c.mqtt ? "on" : "off") + ", chart " +
                     (c.chart ? "on" : "off") + ", spreadsheets " + (c.sheets ? "on" : "off") +
                     ", OPC UA " + (c.opcua ? "on" : "off"));
        ASSERT_FALSE(fresh.window.messageBoxes.empty());
        std::string expected = "KAV-Setup-Tool\nhelp@scale.example";
        for (const auto& line : c.aboutLines) {
            expected += "\n" + line;
        }
        EXPECT_NE(fresh.window.messageBoxes[0].find(expected), std::string::npos)
            << fresh.window.messageBoxes[0];
        std::string includes = "This build includes: HTTP feed, history";
        for (const auto& [has, part] : {std::pair{c.mqtt, "MQTT publishing"},
                                        {c.chart, "weight chart"},
                                        {c.sheets, "spreadsheets"},
                                        {c.opcua, "OPC UA server"},
                                        {true, "Modbus TCP server"}}) {
            includes += has ? std::string(", ") + part : "";
        }
        EXPECT_TRUE(fresh.window.messageBoxes[0].ends_with(includes))
            << fresh.window.messageBoxes[0];
        EXPECT_EQ(fresh.window.chartsOpened, c.chartsOpened);
        const bool chartTold = fresh.window.messageBoxes.size() == 2 &&
                               fresh.window.messageBoxes[1].find(noChart) != std::string::npos;
        EXPECT_EQ(chartTold, !c.chart);
    }
}

TEST_F(MainLoopTest, SaveSettingsMenuWritesTheFile) {
    h.window.script(MenuEntry::saveSettings);
    run();
    EXPECT_THAT(h.logLines(), ElementsAre("Settings saved"));
    EXPECT_NE(readFile(h.scratch.file("kav-com.xml")).find("<language>en</language>"),
              std::string::npos);
}

// Catches a dialog that holds the line: while the About box waits for the operator, frames are
// decoded, the datalogger writes its rows and the weight moves, as without it.
TEST_F(MainLoopTest, WhileTheAboutBoxIsOpenTheLineAndTheDataloggerGoOn) {
    h.window.inputs[Element::comport] = "COM3 - USB Serial Port (COM3)";
    h.window.inputs[Element::folder] = h.scratch.path().string();
    h.state.settings.set("folder", h.scratch.path().string());
    h.state.settings.setLoginterval(1);
    h.window.script(Element::connect);
    h.window.script(MenuEntry::about);
    int weight = 100;
    h.window.dialogSteps = 10;
    h.window.beforeDialogStep = [&] {
        h.clock.advance(1);
        h.port.feed(onLine(liveFrame('0', "   " + std::to_string(weight++))));
    };
    run();
    ASSERT_EQ(h.window.messageBoxes.size(), 1u);
    EXPECT_EQ(h.window.dialogStepsRun, 10);
    EXPECT_EQ(h.window[Element::weight].text, "109kg");
    // One row a second, as the datalogger writes without a dialog.
    EXPECT_EQ(lineCount(h.scratch.file("data.csv")), 10);
}

// Catches a Yes that sends into a port lost while the question was open, or a No that brings
// back the buttons of a line that is gone.
TEST_F(MainLoopTest, ALineLostWhileTheDeleteQuestionIsOpenIsToldAfterTheAnswer) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        Harness fresh;
        fresh.window.inputs[Element::comport] = "COM3 - USB Serial Port (COM3)";
        fresh.window.script(Element::connect);
        fresh.window.script(Element::del);
        fresh.window.defaultNoAnswer = yes;
        fresh.window.dialogSteps = 12;
        // The adapter is pulled while the question waits.
        fresh.window.beforeDialogStep = [&] {
            fresh.port.failOpen = true;
            fresh.port.feedFailures(1);
        };
        runMainLoop(fresh.tool, {fresh.scratch.file("kav-com.xml"), ""}, {});
        ASSERT_EQ(fresh.window.questions.size(), 1u);
        EXPECT_FALSE(fresh.state.line.isRun);
        EXPECT_EQ(fresh.port.written().find(std::string(deletecommand)), std::string::npos);
        const auto lines = fresh.logLines();
        EXPECT_THAT(lines,
                    ::testing::Contains(yes ? "delete failed: no connection" : "delete cancelled"));
        EXPECT_FALSE(fresh.window[Element::del].enabled);
        EXPECT_FALSE(fresh.window[Element::read].enabled);
    }
}

// The scale's commands from the network, as the OPC UA server submits them from its own thread:
// carried out by the loop's pass as the buttons are, and answered.
class RemoteCommandTest : public MainLoopTest {
  protected:
    // Submits from another thread and runs the loop once the command waits.
    RemoteOutcome submitAndRun(RemoteCommand command) {
        std::promise<void> queued;
        h.state.remote.setWake([&queued] { queued.set_value(); });
        RemoteOutcome outcome = RemoteOutcome::timedOut;
        std::thread client([&] {
            outcome = h.state.remote.submit(command, "session 7", std::chrono::seconds(20));
        });
        queued.get_future().wait();
        // One pass before the window closes: the pass that finds the command.
        h.window.scriptTimeout();
        run();
        client.join();
        h.state.remote.setWake({});
        return outcome;
    }
};

TEST_F(RemoteCommandTest, TareWithThePortClosedIsRefusedAndNothingIsSentOrLogged) {
    EXPECT_EQ(submitAndRun(RemoteCommand::tare), RemoteOutcome::notConnected);
    EXPECT_TRUE(h.port.writes.empty());
    EXPECT_THAT(h.logLines(), IsEmpty());
    EXPECT_THAT(h.debugLines(),
                ElementsAre("Tara from session 7 refused: the port is not open", "Exit"));
}

TEST_F(RemoteCommandTest, TareWithThePortOpenIsSentAndLoggedLikeTheButton) {
    h.connect();
    h.state.line.scalenumber = "0A";
    EXPECT_EQ(submitAndRun(RemoteCommand::tare), RemoteOutcome::done);
    const std::string tara("\x0A\x31\xCE\x03");
    EXPECT_EQ(h.port.writes, (std::vector<std::string>{tara, tara, tara}));
    EXPECT_THAT(h.logLines(), ElementsAre("Tara"));
    EXPECT_EQ(h.debugLines().front(), "Tara pressed from session 7");
}

TEST_F(RemoteCommandTest, PrintAnswersOnceTheRowIsWrittenAndIsRefusedWhileASumIsOpen) {
    h.state.line.weight = "12.5";
    h.state.line.taraweight = "0.0";
    EXPECT_EQ(submitAndRun(RemoteCommand::print), RemoteOutcome::done);
    EXPECT_NE(readFile(h.scratch.file("KAV.csv")).find("12.5"), std::string::npos);

    h.state.line.total = *Decimal::parse("12.5");
    EXPECT_EQ(submitAndRun(RemoteCommand::print), RemoteOutcome::refused);
    EXPECT_EQ(h.logLines().back(), "Error: save total-weight first");
}

TEST(RemoteCommands, ASubmitterWaitsNoLongerThanItSaid) {
    RemoteCommands commands;
    EXPECT_EQ(commands.submit(RemoteCommand::tare, "nobody", std::chrono::milliseconds(0)),
              RemoteOutcome::timedOut);
    // The main thread still finds it and may answer it; nobody listens any more.
    std::deque<RemoteRequest> waiting = commands.take();
    ASSERT_EQ(waiting.size(), 1u);
    waiting.front().answer.set_value(RemoteOutcome::done);
}

}  // namespace
}  // namespace kav::testing
