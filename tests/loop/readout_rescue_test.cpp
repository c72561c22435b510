// A read-out no place takes, kept in memory until a later chance, and the rescue file of every
// read-out that ended early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "core/tool/stop_request.h"
#include "link/protocol.h"
#include "loop/main_loop.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

// Neither the folder nor the working directory takes the rows of a read-out: they wait in
// memory until a later chance to save them.
struct UnsavedReadout {
    UnsavedReadout() {
        h.connect();
        h.state.workingdirectory = h.scratch.file("gone");
        WindowEvent press;
        press.values = std::map<Element, std::string>{{Element::folder, h.scratch.path().string()}};
        readdata_pressed(h.room(), press);
        h.state.settings.set("folder", folder());
        h.port.feed(onLine("OK") + onLine(storedRecord("AB001")) +
                    onLine(storedRecord("AB002") + "OK") + onLine(liveFrame()));
        h.drain();
        h.port.writes.clear();
    }
    std::string folder() const { return h.scratch.file("out"); }
    // The operator makes the chosen folder writable again.
    void freeFolder() {
        fs::create_directory(folder());
        h.window.inputs[Element::folder] = folder();
    }
    std::string saved() const { return folder() + "/2024-06-10-06-13-20.csv"; }

    Harness h;
};

TEST(UnsavedReadout, DeleteIsRefusedAndExitAsksFirst) {
    UnsavedReadout t;
    Harness& h = t.h;
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) not saved yet: kept in memory"));
    ASSERT_EQ(h.state.unsavedrows.size(), 1u);

    deletedata_pressed(h.room());
    EXPECT_EQ(h.logLines().back(), "Read-out data not saved yet: delete refused");
    EXPECT_THAT(h.port.writes, IsEmpty());
    EXPECT_EQ(h.state.line.trials, 0);
    EXPECT_TRUE(h.window[Element::del].enabled);

    h.window.yesNoAnswer = false;
    EXPECT_EQ(mainLoopPass(h.tool, {}), PassEnd::goOn);
    EXPECT_THAT(h.window.questions, ElementsAre(HasSubstr("2 dataset(s) not saved yet")));
    EXPECT_NE(h.state.line.mode, Mode::exit);
    EXPECT_EQ(h.state.unsavedrows.size(), 1u);

    h.window.yesNoAnswer = true;
    EXPECT_EQ(mainLoopPass(h.tool, {}), PassEnd::exit);
}

TEST(UnsavedReadout, EveryLaterChanceSavesTheRowsOnce) {
    struct Case {
        const char* name;
        std::function<void(UnsavedReadout&)> chance;
    };
    const auto pressRead = [](UnsavedReadout& t) {
        WindowEvent press;
        press.values = t.h.window.inputs;
        readdata_pressed(t.h.room(), press);
    };
    const Case cases[] = {
        {"read pressed", pressRead},
        {"delete pressed", [](UnsavedReadout& t) { deletedata_pressed(t.h.room()); }},
        {"reconnect",
         [](UnsavedReadout& t) {
             t.h.state.line.isRun = false;
             t.h.window.script(Element::connect, {{Element::comport, "COM3"}});
             mainLoopPass(t.h.tool, {});
         }},
        {"exit", [](UnsavedReadout& t) { mainLoopPass(t.h.tool, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnsavedReadout t;
        t.freeFolder();
        c.chance(t);
        // Once: one report and one file, not a second copy under a "-2" name.
        EXPECT_THAT(t.h.logLines(), Contains("data saved in " + t.saved()).Times(1));
        EXPECT_EQ(std::distance(fs::directory_iterator(t.folder()), fs::directory_iterator()), 1);
        EXPECT_THAT(readFile(t.saved()), HasSubstr("AB002"));
        EXPECT_TRUE(t.h.state.unsavedrows.empty());
        // Nobody is asked to give rows up (a delete still asks whether to erase the scale).
        EXPECT_THAT(t.h.window.questions, Not(Contains(HasSubstr("Exit anyway"))));
    }
    // Once the rows are safe, a delete reaches the scale.
    UnsavedReadout t;
    t.freeFolder();
    deletedata_pressed(t.h.room());
    EXPECT_THAT(t.h.port.writes, ElementsAre(std::string(deletecommand)));
}

// A signal (a logout, a service manager) ends the tool as Exit does, with nobody to ask.
TEST(UnsavedReadout, ASignalLeavesWithoutAskingAndSavesWhatAPlaceTakes) {
    struct Case {
        const char* name;
        bool folderFree;
        const char* lastDebugLine;
    };
    const Case cases[] = {
        {"folder back", true, "data saved in "},
        {"no place", false, "2 rows not saved: lost at exit on a signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnsavedReadout t;
        if (c.folderFree) {
            t.freeFolder();
        }
        t.h.window.yesNoAnswer = false;
        t.h.window.scriptTimeout();
        requestStop(SIGTERM);
        const PassEnd end = mainLoopPass(t.h.tool, {});
        clearStopRequest();
        EXPECT_EQ(end, PassEnd::exit);
        EXPECT_THAT(t.h.window.questions, IsEmpty());
        EXPECT_EQ(t.h.state.line.mode, Mode::exit);
        EXPECT_THAT(t.h.debugLines(), Contains("Exit on signal " + std::to_string(SIGTERM)));
        EXPECT_THAT(t.h.debugLines(), Contains(HasSubstr(c.lastDebugLine)));
        EXPECT_EQ(t.h.state.unsavedrows.empty(), c.folderFree);
    }
}

TEST(ReadoutRescue, EveryEarlyEndOfAReadoutWritesTheRescueFile) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> end;
    };
    const Case cases[] = {
        {"port given up", [](Harness& t) { t.port.feed(std::string(8, '\xFF')); }},
        {"baud toggle fails",
         [](Harness& t) {
             t.port.failOpen = true;
             t.port.feed(std::string(6, '\xFF'));
         }},
        {"reconnect",
         [](Harness& t) {
             t.state.line.isRun = false;
             t.window.script(Element::connect, {{Element::comport, "COM3"}});
             mainLoopPass(t.tool, {});
         }},
        {"silence", [](Harness& t) { t.port.feed("\x02"); }},
        {"catch-all",
         [](Harness& t) {
             t.window.failingKey = Element::weight;
             t.port.feed(onLine(storedRecord("AB003")));
         }},
        {"disconnect",
         [](Harness& t) {
             t.window.script(Element::connect);
             mainLoopPass(t.tool, {});
         }},
        {"exit", [](Harness& t) { mainLoopPass(t.tool, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness t;
        t.connect();
        t.window.inputs[Element::folder] = t.scratch.path().string();
        WindowEvent press;
        press.values = t.window.inputs;
        readdata_pressed(t.room(), press);
        t.port.feed(onLine("OK") + onLine(storedRecord("AB001")) + onLine(storedRecord("AB002")));
        t.drain();
        ASSERT_EQ(t.state.line.received_dataset.size(), 2u);
        c.end(t);
        t.drain();
        const std::string rescued = t.scratch.file("2024-06-10-06-13-20-rescued.csv");
        EXPECT_TRUE(fs::exists(rescued)) << c.name;
        EXPECT_THAT(t.logLines(), Contains("broken data saved in " + rescued));
        EXPECT_THAT(readFile(rescued), HasSubstr("AB002"));
        EXPECT_TRUE(t.state.line.received_dataset.empty());
    }
}

}  // namespace
}  // namespace kav::testing
