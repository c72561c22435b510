/*
 * Drives read-outs and deletes from the button press to their end against a scripted port, window
 * and clock. A press sends the command and shortens or lengthens the timeout; readData then takes
 * the scripted bytes frame by frame, moves the mode on at the scale's OK and back to show at the
 * end. Rows gather in received_dataset and leave it for a CSV file, a rescue file or, when no
 * folder takes them, unsavedrows. The tests check that each way out brings back the buttons, the
 * timeout and the trial count, and that no rows get lost on the way.
 */
#include "link/transactions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "loop/main_loop.h"
#include "link/protocol.h"
#include "link/receive_engine.h"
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

// Holds a connected tool whose chosen folder is the scratch directory, so a press passes both the
// connection and the folder check. A test that wants a refusal has to undo one of them.
class TransactionTest : public ::testing::Test {
  protected:
    // The fake clock starts at 2024-06-10 06:13:20 UTC.
    TransactionTest() {
        h.connect();
        h.window.inputs["folder"] = folder();
    }

    std::string folder() const { return h.scratch.path().string(); }
    void pressRead() { readdata_pressed(h.tool, event()); }
    // Copies the window's inputs at the moment of the call, so a test must change the folder
    // before it presses.
    WindowEvent event() {
        WindowEvent pressed;
        pressed.name = "-read-";
        pressed.values = h.window.inputs;
        return pressed;
    }
    // Runs the engine until the script is used up or the port closes.
    void drain() {
        // Bytes may stay unread once the port is closed, so the pending count alone would not end
        // this loop.
        while (h.port.pending() > 0 && h.state.isRun) {
            readData(h.tool);
        }
    }
    std::vector<std::string> csvFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(h.scratch.path())) {
            if (entry.path().extension() == ".csv") {
                names.push_back(entry.path().filename().string());
            }
        }
        // A directory iterator gives no fixed order, and the tests compare the list in order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string rows(std::initializer_list<std::string> records) {
        std::string text;
        for (const auto& record : records) {
            text += onLine(record);
        }
        return text;
    }

    Harness h;
};

TEST_F(TransactionTest, ReadoutOfThreeRecordsWritesThemAndReports) {
    pressRead();
    EXPECT_EQ(h.port.written(), std::string(readcommand));
    EXPECT_EQ(h.state.newmode, Mode::read);
    EXPECT_EQ(h.state.activetimeout, readtimeout);
    // The button stays disabled from the press until the read-out ends, which keeps a second press
    // from mixing with the first.
    EXPECT_FALSE(h.window["-read-"].enabled);

    // The live frame before the OK must not disturb the wait. The bare OK acknowledges the
    // command, the OK attached to AB003 marks the last record, and the live frame after it lets
    // the tool finish.
    h.port.feed(onLine(liveFrame()) + onLine("OK") +
                rows({storedRecord("AB001"), storedRecord("AB002"), storedRecord("AB003") + "OK"}) +
                onLine(liveFrame()));
    drain();

    EXPECT_THAT(csvFiles(), ElementsAre("2024-06-10-06-13-20.csv"));
    const std::string file = readFile(h.scratch.file("2024-06-10-06-13-20.csv"));
    // Three line ends for three records: the file has no heading row.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
    EXPECT_THAT(file, HasSubstr("\"'AB003\";\"05.03.24AB\";\"07:04:09\";\"-12.5\";\"kg\";\"0.0\";"
                                "\"ABCDE\";\"'XYZXYZXYZXYZXYZX\"\r\n"));
    EXPECT_THAT(h.logLines(),
                ElementsAre("Receiving from Scale #01", "switch to read-mode",
                            "switch to show-mode", "3 dataset(s) received, + 0 trash ",
                            "data saved in " + h.scratch.file("2024-06-10-06-13-20.csv")));
    EXPECT_EQ(h.state.mode, Mode::show);
    EXPECT_EQ(h.state.trials, 0);
    EXPECT_EQ(h.state.activetimeout, comtimeout);
    EXPECT_TRUE(h.state.received_dataset.empty());
    EXPECT_TRUE(h.window["-read-"].enabled);
}

// received_ok is still set when the port times out after the last record. If the next read-out
// took it as its own, it would end too early, so the second half expects both new records. A count
// of 2, not 3, also shows that AB001 is not carried over.
TEST_F(TransactionTest, AReadoutCutOffAfterItsLastRecordDoesNotEndTheNextOne) {
    pressRead();
    h.port.feed(onLine("OK") + onLine(storedRecord("AB001") + "OK"));
    h.port.feed("\x02");  // the frame after the last record never comes: the port times out
    // The loop runs on isRun because the script is used up before the timeout closes the port.
    while (h.state.isRun) {
        readData(h.tool);
    }
    EXPECT_TRUE(h.state.received_ok);

    h.connect();
    pressRead();
    h.port.feed(onLine("OK") + rows({storedRecord("AB002"), storedRecord("AB003") + "OK"}) +
                onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) received, + 0 trash "));
    EXPECT_THAT(h.logLines(), Not(Contains("no data received")));
}

TEST_F(TransactionTest, A66CharacterRecordEndingInOkIsTheLast) {
    pressRead();
    std::string last = storedRecord("AB002");
    // The OK overwrites the last two characters instead of following them, so the record keeps its
    // normal length. A check for a longer string alone would miss this end mark.
    last.replace(64, 2, "OK");
    h.port.feed(onLine("OK") + rows({storedRecord("AB001"), last}) + onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) received, + 0 trash "));
    EXPECT_THAT(h.debugLines(), Contains("received OK directly after data-string"));
}

// Three of five records are bad: a letter in the number, letters in the weight, letters in the
// tare. They are counted and left out of the file, but neither close the port nor stop the
// read-out, which gives 2 datasets and 3 trash.
TEST_F(TransactionTest, InvalidRecordsAreTrashAndTheReadoutGoesOn) {
    std::string noDigit = storedRecord("AB01X");
    std::string lettersInWeight = storedRecord("AB002", "d", "t", ' ', "12,5kg");
    std::string lettersInTare = storedRecord("AB003", "d", "t", ' ', "1", "kg", "ab");
    pressRead();
    h.port.feed(onLine("OK") +
                rows({noDigit, storedRecord("AB004"), lettersInWeight, lettersInTare,
                      storedRecord("AB005") + "OK"}) +
                onLine(liveFrame()));
    drain();
    EXPECT_TRUE(h.state.isRun);
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) received, + 3 trash "));
    const auto lines = h.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "receive-string not valid"), 3);
    const std::string file = readFile(h.scratch.file("2024-06-10-06-13-20.csv"));
    EXPECT_THAT(file, HasSubstr("AB004"));
    EXPECT_THAT(file, Not(HasSubstr("AB01X")));
    EXPECT_THAT(file, Not(HasSubstr("AB002")));
}

// An error text in a record's place ends the read-out without its OK mark. The one record before
// it goes to a file with the rescued suffix, so a partial read-out can't be taken for a complete
// one.
TEST_F(TransactionTest, ScaleErrorEndsTheReadoutAndKeepsWhatCameBefore) {
    pressRead();
    h.port.feed(onLine("OK") + rows({storedRecord("AB001"), "E-MEM01"}) + onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("Scale-Error: E-MEM01"));
    EXPECT_THAT(csvFiles(), ElementsAre("2024-06-10-06-13-20-rescued.csv"));
    EXPECT_EQ(h.state.mode, Mode::show);
    EXPECT_EQ(h.state.newmode, Mode::show);
    EXPECT_EQ(h.state.trials, 0);
    EXPECT_TRUE(h.window["-read-"].enabled);
}

// Each live frame that arrives instead of an OK counts towards a resend. With 25 frames the
// command goes out at the press and again at frames 10 and 20, and the tool has given up by the
// last frame.
TEST_F(TransactionTest, NoAcknowledgementResendsTwiceThenGivesUp) {
    pressRead();
    std::string frames;
    for (int frame = 0; frame < 25; ++frame) {
        frames += onLine(liveFrame());
    }
    h.port.feed(frames);
    int frameEnds = 0;
    std::vector<int> sentAt = {0};  // the press sent the first
    while (h.port.pending() > 0) {
        readData(h.tool);
        ++frameEnds;
        // sentAt grows along with the writes: at frame 10 there are two writes against one entry,
        // so 10 is noted.
        if (h.port.writes.size() > sentAt.size()) {
            sentAt.push_back(frameEnds);
        }
        // One frame before the last resend the transaction still runs, so the button must not be
        // back yet.
        if (frameEnds == 19) {
            EXPECT_FALSE(h.window["-read-"].enabled);
        }
    }
    EXPECT_EQ(h.port.writes, std::vector<std::string>(3, std::string(readcommand)));
    EXPECT_EQ(sentAt, (std::vector<int>{0, 10, 20}));
    EXPECT_THAT(h.logLines(), Contains("no ACK received"));
    EXPECT_TRUE(h.window["-read-"].enabled);
    EXPECT_EQ(h.state.newmode, Mode::show);
    EXPECT_EQ(h.state.trials, 0);
    EXPECT_EQ(h.state.activetimeout, comtimeout);
}

TEST_F(TransactionTest, DeleteIsConfirmedByOkOrByALiveFrameWithOk) {
    for (const std::string& answer : {std::string("OK"), liveFrame() + "OK"}) {
        // The length tells the two cases apart in a failure message: 2 is the bare OK.
        SCOPED_TRACE(answer.size());
        Harness fresh;
        fresh.connect();
        deletedata_pressed(fresh.tool);
        EXPECT_EQ(fresh.port.written(), std::string(deletecommand));
        EXPECT_EQ(fresh.state.activetimeout, deletetimeout);
        // This first OK only acknowledges the command and switches to delete mode. The answer
        // after the silence is the confirmation, and the silence between them must not close the
        // port.
        fresh.port.feed(onLine("OK"));
        fresh.port.feedSilence(30);
        fresh.port.feed(onLine(answer) + onLine(liveFrame()));
        while (fresh.port.pending() > 0 && fresh.state.isRun) {
            readData(fresh.tool);
        }
        EXPECT_THAT(fresh.logLines(), Contains("switch to delete-mode"));
        EXPECT_THAT(fresh.logLines(), Contains("delete OK"));
        EXPECT_EQ(fresh.state.mode, Mode::show);
        EXPECT_EQ(fresh.state.trials, 0);
        EXPECT_EQ(fresh.state.activetimeout, comtimeout);
        EXPECT_TRUE(fresh.window["-del-"].enabled);
        EXPECT_EQ(fresh.window["weight"].text, "250kg");
    }
}

// The acknowledging OK is not enough: without a second one the delete must be reported as
// unconfirmed, while mode and buttons still return to normal.
TEST_F(TransactionTest, DeleteAnsweredByLiveFramesOnlyIsNotConfirmed) {
    deletedata_pressed(h.tool);
    h.port.feed(onLine("OK") + onLine(liveFrame()) + onLine(liveFrame()) + onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("no delete-confirmation received"));
    EXPECT_THAT(h.logLines(), Not(Contains("delete OK")));
    EXPECT_EQ(h.state.mode, Mode::show);
    EXPECT_EQ(h.state.newmode, Mode::show);
    EXPECT_TRUE(h.window["-del-"].enabled);
}

TEST_F(TransactionTest, RefusedPressesSendNothing) {
    h.window.inputs["folder"] = h.scratch.file("missing");
    pressRead();
    EXPECT_THAT(h.logLines(), ElementsAre("folder error"));
    EXPECT_TRUE(h.port.writes.empty());
    EXPECT_TRUE(h.window["-read-"].enabled);  // nothing runs that would bring them back

    h.window.inputs["folder"] = folder();
    pressRead();
    pressRead();  // a transaction runs: only the buttons are disabled again
    deletedata_pressed(h.tool);
    // The one write is the first accepted press; neither the second read nor the delete adds
    // another.
    EXPECT_EQ(h.port.writes.size(), 1u);
    EXPECT_FALSE(h.window["-read-"].enabled);

    // This harness never connects. The event still names an existing folder, so the missing
    // connection is the only ground for refusal.
    Harness closed;
    deletedata_pressed(closed.tool);
    readdata_pressed(closed.tool, event());
    EXPECT_THAT(closed.logLines(),
                ElementsAre("delete failed: no connection", "read failed: no connection"));
}

// A failed write leaves the trial count and the wait as a successful one would, so the resend
// after unanswered frames also covers this case.
TEST_F(TransactionTest, AFailedSendIsReportedAndTheWaitResends) {
    h.port.failWrite = true;
    pressRead();
    EXPECT_THAT(h.logLines(), ElementsAre("error read data: write failed"));
    EXPECT_EQ(h.state.trials, 1);
    EXPECT_EQ(h.state.waitforok, 1);
}

// The folder is checked at the press and can still be gone at the save. The save then falls back
// to the working directory under the same file name, and nothing is left in unsavedrows.
TEST_F(TransactionTest, AReadoutTheFolderCannotTakeIsSavedInTheWorkingDirectory) {
    const std::string target = h.scratch.file("out");
    fs::create_directory(target);
    h.state.workingdirectory = h.scratch.file("work");
    fs::create_directory(h.state.workingdirectory);
    h.window.inputs["folder"] = target;
    pressRead();
    fs::remove(target);
    writeFile(target, "now a file");  // the folder vanished between press and save
    h.port.feed(onLine("OK") + rows({storedRecord("AB001") + "OK"}) + onLine(liveFrame()));
    drain();
    const std::string saved = h.state.workingdirectory + "/2024-06-10-06-13-20.csv";
    EXPECT_THAT(h.logLines(),
                Contains("File-Error: Not a directory: " + target + "/2024-06-10-06-13-20.csv"));
    EXPECT_THAT(h.logLines(), Contains("data saved in " + saved));
    EXPECT_THAT(readFile(saved), HasSubstr("AB001"));
    EXPECT_TRUE(h.state.unsavedrows.empty());
}

// Neither the folder nor the working directory takes the rows of a read-out: they wait in
// memory until a later chance to save them.
struct UnsavedReadout {
    // The press needs an existing folder or it would be refused. Only afterwards does the setting
    // point to a folder that doesn't exist, and the working directory is missing too, so both
    // places fail at the save.
    UnsavedReadout() {
        h.connect();
        h.state.workingdirectory = h.scratch.file("gone");
        WindowEvent press;
        press.values = std::map<std::string, std::string>{{"folder", h.scratch.path().string()}};
        readdata_pressed(h.tool, press);
        h.state.settings.set("folder", folder());
        h.port.feed(onLine("OK") + onLine(storedRecord("AB001")) +
                    onLine(storedRecord("AB002") + "OK") + onLine(liveFrame()));
        while (h.port.pending() > 0 && h.state.isRun) {
            readData(h.tool);
        }
        // Drops the read command, so that a test sees only what is sent from here on.
        h.port.writes.clear();
    }
    std::string folder() const { return h.scratch.file("out"); }
    // The operator makes the chosen folder writable again.
    void freeFolder() {
        fs::create_directory(folder());
        // The setting already names this folder; now the window's input agrees with it.
        h.window.inputs["folder"] = folder();
    }
    std::string saved() const { return folder() + "/2024-06-10-06-13-20.csv"; }

    Harness h;
};

TEST(UnsavedReadout, DeleteIsRefusedAndExitAsksFirst) {
    UnsavedReadout t;
    Harness& h = t.h;
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) not saved yet: kept in memory"));
    // One entry stands for the whole read-out, although it holds two datasets.
    ASSERT_EQ(h.state.unsavedrows.size(), 1u);

    // Deleting now would leave the rows in memory as the only copy, so nothing may reach the
    // scale.
    deletedata_pressed(h.tool);
    EXPECT_EQ(h.logLines().back(), "Read-out data not saved yet: delete refused");
    EXPECT_THAT(h.port.writes, IsEmpty());
    EXPECT_EQ(h.state.trials, 0);
    EXPECT_TRUE(h.window["-del-"].enabled);

    h.window.yesNoAnswer = false;
    // With nothing scripted, the window's read counts as the operator's exit. The answer No keeps
    // the tool running and the rows in memory; Yes further down leaves although they are unsaved.
    EXPECT_EQ(mainLoopPass(h.tool, {}), PassEnd::goOn);
    EXPECT_THAT(h.window.questions, ElementsAre(HasSubstr("2 dataset(s) not saved yet")));
    EXPECT_NE(h.state.mode, Mode::exit);
    EXPECT_EQ(h.state.unsavedrows.size(), 1u);

    h.window.yesNoAnswer = true;
    EXPECT_EQ(mainLoopPass(h.tool, {}), PassEnd::exit);
}

// Each case starts from its own unsaved read-out with the folder usable again. The next action,
// whichever it is, must write the rows and empty unsavedrows, and an exit then has no reason to
// ask.
TEST(UnsavedReadout, EveryLaterChanceSavesTheRowsOnce) {
    struct Case {
        const char* name;
        std::function<void(UnsavedReadout&)> chance;
    };
    const auto pressRead = [](UnsavedReadout& t) {
        WindowEvent press;
        press.values = t.h.window.inputs;
        readdata_pressed(t.h.tool, press);
    };
    const Case cases[] = {
        {"read pressed", pressRead},
        {"delete pressed", [](UnsavedReadout& t) { deletedata_pressed(t.h.tool); }},
        {"reconnect",
         [](UnsavedReadout& t) {
             // With isRun false the connect button opens the port; while connected it would
             // disconnect instead.
             t.h.state.isRun = false;
             t.h.window.script("-connect-", {{"comport", "COM3"}});
             mainLoopPass(t.h.tool, {});
         }},
        {"exit", [](UnsavedReadout& t) { mainLoopPass(t.h.tool, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnsavedReadout t;
        t.freeFolder();
        c.chance(t);
        EXPECT_THAT(t.h.logLines(), Contains("data saved in " + t.saved()));
        EXPECT_THAT(readFile(t.saved()), HasSubstr("AB002"));
        EXPECT_TRUE(t.h.state.unsavedrows.empty());
        EXPECT_THAT(t.h.window.questions, IsEmpty());
    }
    // Once the rows are safe, a delete reaches the scale.
    UnsavedReadout t;
    t.freeFolder();
    deletedata_pressed(t.h.tool);
    EXPECT_THAT(t.h.port.writes, ElementsAre(std::string(deletecommand)));
}

// Each case breaks off a read-out that has two records and no end mark. Whatever ends it, the rows
// must reach the rescue file and leave received_dataset, so a later read-out can't pick them up.
TEST_F(TransactionTest, EveryEarlyEndOfAReadoutWritesTheRescueFile) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> end;
    };
    const Case cases[] = {
        {"port given up", [](Harness& t) { t.port.feed(std::string(8, '\xFF')); }},
        {"baud toggle fails",
         [](Harness& t) {
             // Makes the next attempt to open the port fail, so the toggle can't bring the
             // connection back.
             t.port.failOpen = true;
             t.port.feed(std::string(6, '\xFF'));
         }},
        {"reconnect",
         [](Harness& t) {
             t.state.isRun = false;
             t.window.script("-connect-", {{"comport", "COM3"}});
             mainLoopPass(t.tool, {});
         }},
        {"silence", [](Harness& t) { t.port.feed("\x02"); }},
        {"catch-all",
         [](Harness& t) {
             // Makes the window fail on the weight element, which stands for an unexpected error
             // in the middle of a frame.
             t.window.failingKey = "weight";
             t.port.feed(onLine(storedRecord("AB003")));
         }},
        {"disconnect",
         [](Harness& t) {
             t.window.script("-connect-");
             mainLoopPass(t.tool, {});
         }},
        {"exit", [](Harness& t) { mainLoopPass(t.tool, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness t;
        t.connect();
        t.window.inputs["folder"] = t.scratch.path().string();
        WindowEvent press;
        press.values = t.window.inputs;
        readdata_pressed(t.tool, press);
        t.port.feed(onLine("OK") + onLine(storedRecord("AB001")) + onLine(storedRecord("AB002")));
        while (t.port.pending() > 0) {
            readData(t.tool);
        }
        // Without both rows held at this point, the case would not test a rescue at all.
        ASSERT_EQ(t.state.received_dataset.size(), 2u);
        c.end(t);
        // Needed for the cases that only feed bytes; those that ran a main loop pass have nothing
        // pending.
        while (t.port.pending() > 0 && t.state.isRun) {
            readData(t.tool);
        }
        const std::string rescued = t.scratch.file("2024-06-10-06-13-20-rescued.csv");
        EXPECT_TRUE(fs::exists(rescued)) << c.name;
        EXPECT_THAT(t.logLines(), Contains("broken data saved in " + rescued));
        EXPECT_THAT(readFile(rescued), HasSubstr("AB002"));
        EXPECT_TRUE(t.state.received_dataset.empty());
    }
}

}  // namespace
}  // namespace kav::testing
