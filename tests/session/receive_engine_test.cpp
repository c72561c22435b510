// The receive engine on the scripted port: frames, lamps and keys, undecodable bytes and baud
// rates, silence, the exit, and a call's bounded share of time.
#include "session/receive_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "link/live_frame.h"
#include "settings/catalog.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ReceiveEngineTest : public ::testing::Test {
  protected:
    ReceiveEngineTest() {
        h.state.settings.set("comport", "COM3");
        h.port.configure({"COM3", 9600});
        h.port.open();
        h.state.line.isRun = true;
    }

    // Runs calls until the script is used up or the port is no longer marked open.
    int drain() { return h.drain(); }

    std::vector<std::string> weightsShown() const {
        std::vector<std::string> shown;
        for (const auto& update : h.window.updates) {
            if (update.starts_with("weight.text=")) {
                shown.push_back(update.substr(12));
            }
        }
        return shown;
    }

    Harness h;
};

TEST_F(ReceiveEngineTest, EachLiveFrameEndsTheCall) {
    h.port.feed(onLine(liveFrame('0', "   250")) + onLine(liveFrame('0', "   260")));
    readData(h.room());
    EXPECT_EQ(h.state.line.weight, "250");
    EXPECT_EQ(h.port.pending(), 28u);
    readData(h.room());
    EXPECT_EQ(h.state.line.weight, "260");
    EXPECT_EQ(h.window[Element::weight].text, "260kg");
    EXPECT_EQ(h.window[Element::ready].background, "#0F0");
    EXPECT_THAT(h.debugLines(), Contains("Weight: 260kg"));
}

TEST_F(ReceiveEngineTest, SilenceEndsTheCallAtOnce) {
    h.port.feedSilence(3);
    readData(h.room());
    EXPECT_EQ(h.port.pending(), 2u);
    EXPECT_EQ(h.state.line.timeoutcount, 1);
}

TEST_F(ReceiveEngineTest, LineBreaksAndNulInsideAFrameAreDropped) {
    std::string frame = liveFrame('1', "   123");
    frame.insert(5, "\r\n");
    frame.insert(12, std::string(1, '\0'));
    h.port.feed(onLine(frame));
    readData(h.room());
    EXPECT_EQ(h.state.line.weight, "12.3");
    EXPECT_THAT(h.debugLines(), Contains(HasSubstr("(LEN:27)")));
}

TEST_F(ReceiveEngineTest, DecodesWeightAndTareWithTheirDecimals) {
    struct Case {
        char decimals;
        std::string weight, tare, shownWeight, shownTare;
    };
    const Case cases[] = {
        {'0', "   250", "     0", "250", "0"},       {'1', "   123", "    15", "12.3", "1.5"},
        {'2', "-00050", "   100", "-0.50", "1.00"},  {'0', "  -250", "   +12", "-250", "12"},
        {'3', "     5", "     0", "0.005", "0.000"}, {'1', "    -0", "     0", "0.0", "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        h.port.feed(onLine(liveFrame(c.decimals, c.weight, ' ', '1', "01", c.tare)));
        readData(h.room());
        EXPECT_EQ(h.state.line.weight, c.shownWeight);
        EXPECT_EQ(h.state.line.taraweight, c.shownTare);
    }
    EXPECT_TRUE(h.state.line.isRun);
}

TEST_F(ReceiveEngineTest, LampsFollowTheLiveFrames) {
    h.port.feed(onLine(liveFrame('0', "   250", 'N', '0', "07")));
    readData(h.room());
    EXPECT_EQ(h.window[Element::ready].background, "#FF0");
    EXPECT_EQ(h.window[Element::flagTara].background, "#FFF");
    EXPECT_EQ(h.window[Element::pulsegraph].background, "#900");
    EXPECT_TRUE(h.state.line.scalemoved);
    EXPECT_EQ(h.state.line.scalenumber, "07");
    EXPECT_THAT(h.logLines(), ElementsAre("Receiving from Scale #07"));

    h.port.feed(onLine(liveFrame('0', "   250", ' ', '1', "07")));
    readData(h.room());
    EXPECT_EQ(h.window[Element::ready].background, "#0F0");
    EXPECT_EQ(h.window[Element::flagTara].background, "#000");
    EXPECT_EQ(h.window[Element::pulsegraph].background, "#F00");  // the colour of the second pass
    EXPECT_EQ(h.logLines().size(), 1u);                           // same scale: no new line
}

TEST_F(ReceiveEngineTest, KeyFrameSplitOverTwoEndsFiresOnTheSecond) {
    h.port.feed("\x02\x32\x32\x03\x02\x32\x32\x03");
    drain();
    EXPECT_THAT(h.debugLines(), Contains("print pressed on scale"));
    EXPECT_THAT(h.logLines(), Contains("print pressed on scale #00"));
}

TEST_F(ReceiveEngineTest, EveryKeyReachesItsHandlerInEveryMode) {
    const std::pair<const char*, const char*> keys[] = {{"\x02\x32\x32\x02\x32\x32", "print"},
                                                        {"\x02\x34\x34\x02\x34\x34", "add"},
                                                        {"\x02\x36\x36\x02\x36\x36", "total"}};
    for (const Mode mode : {Mode::show, Mode::read, Mode::del}) {
        for (const auto& [frame, name] : keys) {
            Harness fresh;
            fresh.connect();
            fresh.state.line.mode = mode;
            fresh.port.feed(onLine(frame));
            readData(fresh.room());
            EXPECT_THAT(fresh.logLines(), Contains(std::string(name) + " pressed on scale #00"))
                << name << " in " << modeName(mode);
        }
    }
}

TEST_F(ReceiveEngineTest, KeyFrameFollowedByALiveFrameIsAnErrorThenAllIsWell) {
    h.port.feed(onLine("\x02\x32\x32\x02\x32\x32") + onLine(liveFrame('0', "   250")) +
                onLine(liveFrame('0', "   300")));
    drain();
    EXPECT_THAT(h.debugLines(),
                Contains("Received: \x02\x32\x32\x02\x32\x32" + liveFrame() + " (LEN:33)"));
    EXPECT_THAT(h.debugLines(), Contains("receive-string in show-mode >27"));
    EXPECT_THAT(weightsShown(), ElementsAre("PRINT", "Error", "300kg"));
    EXPECT_EQ(h.state.line.weight, "300");
    EXPECT_EQ(h.state.line.errorcount, 0);  // the next character reset it
}

TEST_F(ReceiveEngineTest, UndecodableBytesToggleTheBaudRateThenGiveUp) {
    h.port.feed(std::string(8, '\xA5'));
    drain();
    EXPECT_THAT(
        h.logLines(),
        ElementsAre("auto-changing baudrate to: 19200", "auto-changing baudrate to: 9600",
                    "auto-changing baudrate to: 19200", "connection-errors", "Port closed"));
    EXPECT_EQ(h.port.openedAt, (std::vector<int>{9600, 19200, 9600, 19200}));
    EXPECT_EQ(h.state.settings.get("baudrate"), "19200");
    EXPECT_FALSE(h.state.line.isRun);
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_FALSE(h.state.line.quickstart);
    EXPECT_EQ(h.state.line.errorcount, 0);
    EXPECT_EQ(h.window[Element::weight].text, "Error");
    EXPECT_EQ(h.window[Element::connect].text, "Connect");
    EXPECT_THAT(h.debugLines(), Contains("COM-Port-Errors: 8"));
}

TEST_F(ReceiveEngineTest, AValidCharacterResetsTheFailureCount) {
    h.port.feed(std::string(5, '\xFF') + onLine(liveFrame()) + std::string(5, '\xFF'));
    drain();
    EXPECT_THAT(h.logLines(), Not(Contains(HasSubstr("baudrate"))));
    EXPECT_EQ(h.state.line.errorcount, 5);
    EXPECT_TRUE(h.state.line.isRun);
}

TEST_F(ReceiveEngineTest, PortFailuresCountLikeUndecodableBytes) {
    h.port.feedFailures(6);
    drain();
    EXPECT_THAT(h.logLines(), ElementsAre("auto-changing baudrate to: 19200"));
}

TEST_F(ReceiveEngineTest, AFailedToggleIsReported) {
    h.port.feed(std::string(6, '\xFF'));
    h.port.failOpen = true;
    drain();
    EXPECT_THAT(h.logLines(),
                ElementsAre("auto-changing baudrate to: 19200",
                            "auto baudrate-changing failed: could not open port COM3: No such "
                            "file or directory"));
    EXPECT_FALSE(h.state.line.isRun);
    EXPECT_EQ(h.window[Element::connect].text, "Connect");
}

// Catches "could not open port COM3: <German cause>", an English sentence around the system's
// words: the sentence is the catalog's, the cause stays the system's own.
TEST(ReceiveEngineLanguage, AFailedOpenIsASentenceOfTheOperatorsLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"de",
         "automatische Umstellung der Baudrate fehlgeschlagen: Port COM3 lässt sich nicht "
         "öffnen: No such file or directory"},
        {"en",
         "auto baudrate-changing failed: could not open port COM3: No such file or directory"},
    };
    for (const auto& [language, line] : cases) {
        SCOPED_TRACE(language);
        ASSERT_EQ(installCatalog(language, KAV_LOCALE_DIR), "");
        Harness fresh;
        fresh.connect();
        fresh.port.feed(std::string(6, '\xFF'));
        fresh.port.failOpen = true;
        fresh.drain();
        EXPECT_THAT(fresh.logLines(), Contains(line));
    }
    installCatalog("none", "/nonexistent");
}

TEST_F(ReceiveEngineTest, UnfinishedFrameAndSilenceWarnThenClose) {
    h.port.feed("\x02\x30  ");
    h.port.feedSilence(200);
    readData(h.room());  // one call: the frame never ends
    EXPECT_EQ(h.state.line.timeoutcount, 120);
    EXPECT_EQ(h.port.pending(), 200u - 119u);
    EXPECT_FALSE(h.state.line.isRun);
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_EQ(h.window[Element::weight].text, "");
    EXPECT_EQ(h.window[Element::ready].background, "#F00");
    EXPECT_THAT(h.logLines(), ElementsAre("COM Timeout: Port closed"));
    EXPECT_EQ(h.window[Element::connect].text, "Connect");
    // The warning came first, at the 60th silent pass.
    const auto warning =
        std::find(h.window.updates.begin(), h.window.updates.end(), "ready.background=#F00");
    EXPECT_NE(warning, h.window.updates.end());
}

TEST_F(ReceiveEngineTest, SilenceBetweenCallsCountsOnAndCloses) {
    for (int call = 0; call < 119; ++call) {
        readData(h.room());
    }
    EXPECT_TRUE(h.state.line.isRun);
    EXPECT_EQ(h.window[Element::ready].background, "#F00");
    readData(h.room());
    EXPECT_FALSE(h.state.line.isRun);
    EXPECT_THAT(h.logLines(), ElementsAre("COM Timeout: Port closed"));
}

TEST_F(ReceiveEngineTest, DeleteCountdownShowsTheRemainingTens) {
    h.state.line.mode = Mode::del;
    h.state.line.activetimeout = deletetimeout;
    h.port.feed("\x02");  // an open frame keeps the call reading through the silence
    readData(h.room());
    std::vector<std::string> countdown;
    for (const auto& shown : weightsShown()) {
        if (shown.starts_with("wait ")) {
            countdown.push_back(shown);
        }
    }
    ASSERT_EQ(countdown.size(), 70u);
    EXPECT_THAT(std::vector(countdown.begin(), countdown.begin() + 4),
                ElementsAre("wait 70", "wait 69", "wait 68", "wait 67"));
    EXPECT_EQ(countdown.back(), "wait 1");
    // From the 60th silent pass on, the warning blanks the display in the same pass.
    EXPECT_EQ(h.window[Element::weight].text, "");
    EXPECT_EQ(h.state.line.timeoutcount, deletetimeout);
    EXPECT_FALSE(h.state.line.isRun);
}

TEST_F(ReceiveEngineTest, UndecodableLiveFramesCloseThePortThroughTheCatchAll) {
    const std::pair<const char*, std::string> cases[] = {
        {"stability 2", liveFrame('0', "   250", ' ', '2')},
        {"letters in the weight", liveFrame('0', "  12AB")},
        {"letters in the tare", liveFrame('0', "   250", ' ', '1', "01", "    x0")},
        {"no decimals digit", liveFrame('x')},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        Harness fresh;
        fresh.connect();
        fresh.state.line.newmode = Mode::read;
        fresh.state.line.waitforok = 3;
        fresh.state.line.activetimeout = readtimeout;
        fresh.port.feed(onLine(frame) + onLine(liveFrame()));
        readData(fresh.room());
        EXPECT_FALSE(fresh.state.line.isRun);
        EXPECT_FALSE(fresh.port.isOpen());
        EXPECT_EQ(fresh.state.line.newmode, Mode::show);
        EXPECT_EQ(fresh.state.line.waitforok, 0);
        EXPECT_EQ(fresh.state.line.activetimeout, comtimeout);
        EXPECT_THAT(fresh.logLines(), Contains("COM Timeout: Port closed"));
        EXPECT_EQ(fresh.window[Element::connect].text, "Connect");
        EXPECT_TRUE(fresh.window[Element::read].enabled);
        EXPECT_EQ(fresh.port.pending(), 28u);  // the call ended with the failed frame
    }
}

TEST_F(ReceiveEngineTest, ExitModeClosesThePortAndTheWindow) {
    h.state.line.mode = Mode::exit;
    h.port.feed("abc");
    readData(h.room());
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_TRUE(h.window.closed);
    EXPECT_EQ(h.port.pending(), 3u);
    EXPECT_THAT(h.debugLines(), ElementsAre("bye"));
}

TEST_F(ReceiveEngineTest, NothingHappensWithoutAnOpenPort) {
    h.port.close();
    h.port.feed(onLine(liveFrame()));
    readData(h.room());
    EXPECT_EQ(h.port.reads, 0);
}

// A line whose every byte moves the clock by the same step, backwards if it is negative.
class TimedPort : public ScriptedPort {
  public:
    TimedPort(FakeClock& clock, double secondsPerByte) : clock_(clock), step_(secondsPerByte) {}

    ReadResult readByte() override {
        clock_.advance(step_);
        return ScriptedPort::readByte();
    }

  private:
    FakeClock& clock_;
    double step_;
};

// Characters without a frame end, as a device in a service mode sends them.
std::string babble(std::size_t length) {
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('A' + i % 26);
    }
    return text;
}

std::vector<std::string> drops(const std::vector<std::string>& debugLines) {
    std::vector<std::string> found;
    for (const auto& line : debugLines) {
        if (line.find("dropped") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// Catches a call that keeps reading until a frame ends, and a frame broken by an early return.
TEST_F(ReceiveEngineTest, ACallGivesBackItsTurnMidFrameAndTheNextCallGoesOn) {
    // A 12.3 kg live frame spread over 178 bytes by NULs that the engine drops.
    std::string spread = liveFrame('1', "   123");
    spread.insert(14, std::string(150, '\0'));
    struct Case {
        const char* name;
        double secondsPerByte;
        int calls;
    };
    const Case cases[] = {
        {"no time passes: 128 reads a call", 0, 2},
        {"a 64th of a second a byte: 4 reads reach 50 ms", 1.0 / 64, 45},
        {"a clock that goes back: one read a call", -1.0 / 64, 178},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        TimedPort port(fresh.clock, c.secondsPerByte);
        port.configure({"COM3", 9600});
        port.open();
        fresh.state.line.isRun = true;
        const SessionRoom room =
            sessionRoom(fresh.state, fresh.window, port, fresh.clock, fresh.trace);
        port.feed(onLine(spread));

        readData(room);
        EXPECT_FALSE(fresh.state.line.receivestring.empty());
        EXPECT_EQ(fresh.state.line.weight, "0");
        int calls = 1;
        while (port.pending() > 0 && calls < 1000) {
            readData(room);
            ++calls;
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(fresh.state.line.weight, "12.3");
        EXPECT_THAT(fresh.debugLines(), Contains(HasSubstr("(LEN:27)")));
        EXPECT_THAT(fresh.logLines(), ElementsAre("Receiving from Scale #01"));
        EXPECT_TRUE(fresh.state.line.isRun);
    }
}

// Catches a frame text that grows with the line, and a drop that upsets the link.
TEST_F(ReceiveEngineTest, AnEndlessLineIsDroppedWheneverItOutgrowsEveryFrame) {
    // Then the scale comes back. 10,000 characters make 38 drops of 257 and leave 234; the
    // first live frame completes the 39th drop and leaves 4 characters, which with the second
    // frame make an over-long text, shown as ever; the third frame decodes.
    h.port.feed(babble(10000) + onLine(liveFrame('0', "   250")) +
                onLine(liveFrame('0', "   260")) + onLine(liveFrame('0', "   300")));
    std::size_t longest = 0;
    std::size_t capacity = 0;
    while (h.port.pending() > 0) {
        readData(h.room());
        longest = std::max(longest, h.state.line.receivestring.size());
        capacity = std::max(capacity, h.state.line.receivestring.capacity());
    }
    EXPECT_EQ(longest, 256u);
    EXPECT_LE(capacity, 512u);
    const auto dropped = drops(h.debugLines());
    EXPECT_EQ(dropped.size(), 39u);
    EXPECT_THAT(dropped,
                ::testing::Each("receive-string without frame end dropped at 257 characters"));
    EXPECT_THAT(weightsShown(), ElementsAre("Error", "300kg"));
    EXPECT_EQ(h.state.line.weight, "300");
    EXPECT_THAT(h.logLines(), ElementsAre("Receiving from Scale #01"));
    EXPECT_EQ(h.state.line.errorcount, 0);
    EXPECT_EQ(h.state.line.mode, Mode::show);
    EXPECT_TRUE(h.state.line.isRun);
}

// Catches a cap that cuts a text the scale ends in time, or lets a longer one grow on.
TEST_F(ReceiveEngineTest, TheCapLiesJustAboveWhatAFrameEndStillTakes) {
    struct Case {
        std::size_t length;
        std::size_t drops;
        std::string received;
    };
    const Case cases[] = {
        {256, 0, " (LEN:256)"},
        {257, 1, "Received:  (LEN:0)"},
        {258, 1, "Received: X (LEN:1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Harness fresh;
        fresh.connect();
        fresh.port.feed(onLine(babble(c.length)));
        fresh.drain();
        EXPECT_EQ(drops(fresh.debugLines()).size(), c.drops);
        EXPECT_THAT(fresh.debugLines(), Contains(HasSubstr(c.received)));
    }
}

// Catches a line looked up after its number or file name was joined on: no catalog holds the
// whole line, so a German window showed it in English.
TEST(JoinedLines, ReadInTheOperatorsLanguage) {
    struct Case {
        std::string frame;
        std::string english;
        std::string german;
    };
    const std::string live = onLine(liveFrame('0', "   250", ' ', '1', "07"));
    const Case cases[] = {
        {live, "Receiving from Scale #07", "Empfange von Waage #07"},
        {live, "10.06.2024, 06:13:20: 250kg saved in data.csv",
         "10.06.2024, 06:13:20: 250kg gespeichert in data.csv"},
        {live + onLine("\x02\x32\x32\x02\x32\x32"), "print pressed on scale #07",
         "Drucktaste gedrückt an Waage #07"},
        {live + onLine("\x02\x34\x34\x02\x34\x34"), "add pressed on scale #07",
         "Addiertaste gedrückt an Waage #07"},
        {live + onLine("\x02\x36\x36\x02\x36\x36"), "total pressed on scale #07",
         "Summentaste gedrückt an Waage #07"},
    };
    for (const std::string language : {"de", "en"}) {
        ASSERT_EQ(installCatalog(language, KAV_LOCALE_DIR), "");
        for (const auto& c : cases) {
            SCOPED_TRACE(language + ": " + c.english);
            Harness fresh;
            fresh.connect();
            fresh.state.settings.set("unit", "kg");
            fresh.state.settings.setLoginterval(1);
            fresh.port.feed(c.frame);
            fresh.drain();
            EXPECT_THAT(fresh.logLines(), Contains(language == "de" ? c.german : c.english));
        }
    }
    installCatalog("none", "/nonexistent");
}

TEST(LiveFrameFields, WholeNumbersAcceptBlanksAndASign) {
    EXPECT_EQ(parseWholeNumber("  -250"), -250);
    EXPECT_EQ(parseWholeNumber("+12   "), 12);
    EXPECT_EQ(parseWholeNumber("000050"), 50);
    for (const char* bad : {"", "      ", "- 250", "12 34", "1.5", "0x10", "--1"}) {
        EXPECT_THROW(parseWholeNumber(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace kav::testing
