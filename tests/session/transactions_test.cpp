// The read-out and the delete on the scripted line: records and trash, acknowledgement waits and
// resends, the delete's question and answer, the working directory as the last place.
#include "session/transactions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "link/protocol.h"
#include "session/receive_engine.h"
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

class TransactionTest : public ::testing::Test {
  protected:
    // The fake clock starts at 2024-06-10 06:13:20 UTC.
    TransactionTest() {
        h.connect();
        h.window.inputs[Element::folder] = folder();
    }

    std::string folder() const { return h.scratch.path().string(); }
    void pressRead() { readdata_pressed(h.room(), event()); }
    WindowEvent event() {
        WindowEvent pressed;
        pressed.input = Element::read;
        pressed.values = h.window.inputs;
        return pressed;
    }
    void drain() { h.drain(); }
    // A harness of its own, connected, with Read Data pressed into its scratch folder.
    static void startReadout(Harness& fresh) {
        fresh.connect();
        fresh.window.inputs[Element::folder] = fresh.scratch.path().string();
        WindowEvent pressed;
        pressed.input = Element::read;
        pressed.values = fresh.window.inputs;
        readdata_pressed(fresh.room(), pressed);
    }
    std::vector<std::string> csvFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(h.scratch.path())) {
            if (entry.path().extension() == ".csv") {
                names.push_back(entry.path().filename().string());
            }
        }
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
    EXPECT_EQ(h.state.line.newmode, Mode::read);
    EXPECT_EQ(h.state.line.activetimeout, readtimeout);
    EXPECT_FALSE(h.window[Element::read].enabled);

    h.port.feed(onLine(liveFrame()) + onLine("OK") +
                rows({storedRecord("AB001"), storedRecord("AB002"), storedRecord("AB003") + "OK"}) +
                onLine(liveFrame()));
    drain();

    EXPECT_THAT(csvFiles(), ElementsAre("2024-06-10-06-13-20.csv"));
    const std::string file = readFile(h.scratch.file("2024-06-10-06-13-20.csv"));
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
    EXPECT_THAT(file, HasSubstr("\"'AB003\";\"05.03.24AB\";\"07:04:09\";\"-12.5\";\"kg\";\"0.0\";"
                                "\"ABCDE\";\"'XYZXYZXYZXYZXYZX\"\r\n"));
    EXPECT_THAT(h.logLines(),
                ElementsAre("Receiving from Scale #01", "switch to read-mode",
                            "switch to show-mode", "3 dataset(s) received, + 0 trash ",
                            "data saved in " + h.scratch.file("2024-06-10-06-13-20.csv")));
    EXPECT_EQ(h.state.line.mode, Mode::show);
    EXPECT_EQ(h.state.line.trials, 0);
    EXPECT_EQ(h.state.line.activetimeout, comtimeout);
    EXPECT_TRUE(h.state.line.received_dataset.empty());
    EXPECT_TRUE(h.window[Element::read].enabled);
}

TEST_F(TransactionTest, AReadoutCutOffAfterItsLastRecordDoesNotEndTheNextOne) {
    pressRead();
    h.port.feed(onLine("OK") + onLine(storedRecord("AB001") + "OK"));
    h.port.feed("\x02");  // the frame after the last record never comes: the port times out
    while (h.state.line.isRun) {
        readData(h.room());
    }
    EXPECT_TRUE(h.state.line.received_ok);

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
    last.replace(64, 2, "OK");
    h.port.feed(onLine("OK") + rows({storedRecord("AB001"), last}) + onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) received, + 0 trash "));
    EXPECT_THAT(h.debugLines(), Contains("received OK directly after data-string"));
}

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
    EXPECT_TRUE(h.state.line.isRun);
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) received, + 3 trash "));
    // One line for them all, naming where they are kept; each one only in the trace.
    EXPECT_THAT(h.logLines(), Not(Contains("receive-string not valid")));
    const auto traced = h.debugLines();
    EXPECT_EQ(std::count(traced.begin(), traced.end(), "receive-string not valid"), 3);
    EXPECT_THAT(h.logLines(), Contains("3 rejected records kept in " +
                                       h.scratch.file("2024-06-10-06-13-20-rejected.txt")));
    const std::string file = readFile(h.scratch.file("2024-06-10-06-13-20.csv"));
    EXPECT_THAT(file, HasSubstr("AB004"));
    EXPECT_THAT(file, Not(HasSubstr("AB01X")));
    EXPECT_THAT(file, Not(HasSubstr("AB002")));
}

TEST_F(TransactionTest, ScaleErrorEndsTheReadoutAndKeepsWhatCameBefore) {
    pressRead();
    h.port.feed(onLine("OK") + rows({storedRecord("AB001"), "E-MEM01"}) + onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("Scale-Error: E-MEM01"));
    EXPECT_THAT(csvFiles(), ElementsAre("2024-06-10-06-13-20-rescued.csv"));
    EXPECT_EQ(h.state.line.mode, Mode::show);
    EXPECT_EQ(h.state.line.newmode, Mode::show);
    EXPECT_EQ(h.state.line.trials, 0);
    EXPECT_TRUE(h.window[Element::read].enabled);
}

// Catches a read-out that the operator cannot end, one whose rows so far are lost or saved as a
// finished one, a stop that sends the delete, and records after the stop in the file.
TEST_F(TransactionTest, AStoppedReadoutKeepsItsRowsSoFarInTheRescueFile) {
    struct Case {
        const char* name;
        std::vector<std::string> beforeStop;
        std::vector<std::string> logged;  // after the stop, in this order
        std::vector<std::string> files;
    };
    const std::string rescued = "2024-06-10-06-13-20-rescued.csv";
    const Case cases[] = {
        {"two records, one invalid",
         {storedRecord("AB001"), storedRecord("AB01X"), storedRecord("AB002")},
         {"read-out stopped: the records not read stay in the scale",
          "broken data saved in {file}" + rescued,
          "1 rejected record kept in {file}2024-06-10-06-13-20-rescued-rejected.txt"},
         {rescued}},
        {"no record yet",
         {},
         {"read-out stopped: the records not read stay in the scale", "no data received"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        startReadout(fresh);
        std::string before = onLine("OK");
        for (const std::string& record : c.beforeStop) {
            before += onLine(record);
        }
        fresh.port.feed(before);
        fresh.drain();
        ASSERT_EQ(fresh.state.line.mode, Mode::read);
        EXPECT_TRUE(fresh.window[Element::stop].enabled);
        const std::size_t loggedBefore = fresh.logLines().size();

        stopreadout_pressed(fresh.room());
        EXPECT_FALSE(fresh.window[Element::stop].enabled);
        // The scale goes on with the rest of its memory, then its OK.
        fresh.port.feed(onLine(storedRecord("AB003")) + onLine(storedRecord("AB004") + "OK") +
                        onLine(liveFrame()));
        fresh.drain();

        const auto lines = fresh.logLines();
        const std::vector<std::string> after(lines.begin() + static_cast<long>(loggedBefore),
                                             lines.end());
        for (std::string line : c.logged) {
            // A file's name at the line's end, in the folder as the system spells a path.
            if (const auto at = line.find("{file}"); at != std::string::npos) {
                line = line.substr(0, at) + fresh.scratch.file(line.substr(at + 6));
            }
            EXPECT_THAT(after, Contains(line));
        }
        EXPECT_THAT(after, Not(Contains(HasSubstr("dataset(s) received"))));
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(fresh.scratch.path())) {
            if (entry.path().extension() == ".csv") {
                files.push_back(entry.path().filename().string());
            }
        }
        EXPECT_EQ(files, c.files);
        if (!c.files.empty()) {
            const std::string file = readFile(fresh.scratch.file(c.files[0]));
            EXPECT_THAT(file, HasSubstr("AB002"));
            EXPECT_THAT(file, Not(HasSubstr("AB003")));
            EXPECT_THAT(file, Not(HasSubstr("AB004")));
        }
        EXPECT_EQ(fresh.port.written(), std::string(readcommand));
        EXPECT_EQ(fresh.state.line.mode, Mode::show);
        EXPECT_FALSE(fresh.state.line.readoutstopped);
        EXPECT_TRUE(fresh.window[Element::read].enabled);
        EXPECT_FALSE(fresh.window[Element::stop].enabled);
    }
}

// Catches a Stop that stays in the status line after a read-out ended by itself.
TEST_F(TransactionTest, TheStopButtonGoesWhenTheReadoutEnds) {
    pressRead();
    h.port.feed(onLine("OK") + onLine(storedRecord("AB001")));
    drain();
    EXPECT_TRUE(h.window[Element::stop].enabled);
    h.port.feed(onLine(storedRecord("AB002") + "OK") + onLine(liveFrame()));
    drain();
    EXPECT_FALSE(h.window[Element::stop].enabled);
    stopreadout_pressed(h.room());  // too late: nothing happens
    EXPECT_THAT(h.logLines(), Not(Contains(HasSubstr("read-out stopped"))));
}

// Catches invalid lines of a read-out without records that vanish without a word, now that
// each is no line of its own.
TEST_F(TransactionTest, AReadoutOfInvalidLinesOnlySaysHowMany) {
    pressRead();
    h.port.feed(onLine("OK") + rows({storedRecord("AB01X"), storedRecord("AB02X") + "OK"}) +
                onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("no data received"));
    EXPECT_THAT(h.logLines(), Contains("2 invalid lines received, not kept"));
}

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
        readData(h.room());
        ++frameEnds;
        if (h.port.writes.size() > sentAt.size()) {
            sentAt.push_back(frameEnds);
        }
        if (frameEnds == 19) {
            EXPECT_FALSE(h.window[Element::read].enabled);
        }
    }
    EXPECT_EQ(h.port.writes, std::vector<std::string>(3, std::string(readcommand)));
    EXPECT_EQ(sentAt, (std::vector<int>{0, 10, 20}));
    EXPECT_THAT(h.logLines(), Contains("no ACK received"));
    EXPECT_TRUE(h.window[Element::read].enabled);
    EXPECT_EQ(h.state.line.newmode, Mode::show);
    EXPECT_EQ(h.state.line.trials, 0);
    EXPECT_EQ(h.state.line.activetimeout, comtimeout);
}

TEST_F(TransactionTest, DeleteIsConfirmedByOkOrByALiveFrameWithOk) {
    for (const std::string& answer : {std::string("OK"), liveFrame() + "OK"}) {
        SCOPED_TRACE(answer.size());
        Harness fresh;
        fresh.connect();
        deletedata_pressed(fresh.room());
        EXPECT_EQ(fresh.port.written(), std::string(deletecommand));
        EXPECT_EQ(fresh.state.line.activetimeout, deletetimeout);
        fresh.port.feed(onLine("OK"));
        fresh.port.feedSilence(30);
        fresh.port.feed(onLine(answer) + onLine(liveFrame()));
        fresh.drain();
        EXPECT_THAT(fresh.logLines(), Contains("switch to delete-mode"));
        EXPECT_THAT(fresh.logLines(), Contains("delete OK"));
        EXPECT_EQ(fresh.state.line.mode, Mode::show);
        EXPECT_EQ(fresh.state.line.trials, 0);
        EXPECT_EQ(fresh.state.line.activetimeout, comtimeout);
        EXPECT_TRUE(fresh.window[Element::del].enabled);
        EXPECT_EQ(fresh.window[Element::weight].text, "250kg");
    }
}

TEST_F(TransactionTest, DeleteAsksNamingTheChannelAndOnlyYesSends) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        Harness fresh;
        fresh.connect();
        fresh.state.settings.set("channel", "05");
        fresh.window.defaultNoAnswer = yes;
        deletedata_pressed(fresh.room());
        EXPECT_THAT(fresh.window.questions,
                    ElementsAre("Delete all Data|Channel: 05\nDelete all records stored in the "
                                "scale? Records not read out are lost."));
        EXPECT_EQ(fresh.port.written(), yes ? std::string(deletecommand) : "");
        EXPECT_EQ(fresh.state.line.trials, yes ? 1 : 0);
        // After No nothing runs that would bring the buttons back.
        EXPECT_EQ(fresh.window[Element::del].enabled, !yes);
        EXPECT_EQ(fresh.logLines(),
                  yes ? std::vector<std::string>{} : std::vector<std::string>{"delete cancelled"});
    }
}

// Catches a read-out that a scale with an empty memory holds for good: it acknowledges, then
// sends live frames only. After thirty frame ends without a record (the acknowledgement's own
// among them) the read-out ends as an empty one does, with the buttons back; records that came
// before the live frames go to the rescue file.
TEST_F(TransactionTest, LiveFramesWhereRecordsShouldBeEndTheReadout) {
    for (const bool someRecords : {false, true}) {
        SCOPED_TRACE(someRecords);
        Harness fresh;
        startReadout(fresh);
        std::string answer = onLine("OK");
        if (someRecords) {
            answer += onLine(storedRecord()) + onLine(storedRecord("AB018"));
        }
        const int liveFrames = someRecords ? 30 : 29;
        for (int frame = 0; frame < liveFrames; ++frame) {
            answer += onLine(liveFrame());
        }
        // The frame after the end is the show mode's again.
        fresh.port.feed(answer + onLine(liveFrame('0', "   260")));
        fresh.drain();

        const auto traced = fresh.debugLines();
        const auto end = std::find_if(traced.begin(), traced.end(), [](const std::string& line) {
            return line.starts_with("no record for 30 frames in read mode");
        });
        ASSERT_NE(end, traced.end());
        EXPECT_EQ(
            std::count_if(traced.begin(), end,
                          [](const std::string& line) { return line.starts_with("Received: "); }),
            1 + (someRecords ? 2 : 0) + liveFrames);
        EXPECT_EQ(fresh.state.line.mode, Mode::show);
        EXPECT_EQ(fresh.state.line.trials, 0);
        EXPECT_TRUE(fresh.window[Element::read].enabled);
        EXPECT_TRUE(fresh.window[Element::del].enabled);
        EXPECT_EQ(fresh.window[Element::weight].text, "260kg");
        EXPECT_TRUE(fresh.state.line.received_dataset.empty());
        const auto lines = fresh.logLines();
        EXPECT_THAT(lines, Contains("switch to show-mode"));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "no data received"), someRecords ? 0 : 1);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(fresh.scratch.path())) {
            if (entry.path().extension() == ".csv") {
                files.push_back(entry.path().filename().string());
            }
        }
        ASSERT_EQ(files.size(), someRecords ? 1u : 0u);
        if (someRecords) {
            EXPECT_THAT(files[0], HasSubstr("-rescued.csv"));
            EXPECT_EQ(lineCount(fresh.scratch.file(files[0])), 2);
        }
    }
}

TEST_F(TransactionTest, DeleteAnsweredByLiveFramesOnlyIsNotConfirmed) {
    deletedata_pressed(h.room());
    h.port.feed(onLine("OK") + onLine(liveFrame()) + onLine(liveFrame()) + onLine(liveFrame()));
    drain();
    EXPECT_THAT(h.logLines(), Contains("no delete-confirmation received"));
    EXPECT_THAT(h.logLines(), Not(Contains("delete OK")));
    EXPECT_EQ(h.state.line.mode, Mode::show);
    EXPECT_EQ(h.state.line.newmode, Mode::show);
    EXPECT_TRUE(h.window[Element::del].enabled);
}

TEST_F(TransactionTest, RefusedPressesSendNothing) {
    h.window.inputs[Element::folder] = h.scratch.file("missing");
    pressRead();
    EXPECT_THAT(h.logLines(), ElementsAre("folder error"));
    EXPECT_TRUE(h.port.writes.empty());
    EXPECT_TRUE(h.window[Element::read].enabled);  // nothing runs that would bring them back

    h.window.inputs[Element::folder] = folder();
    pressRead();
    pressRead();  // a transaction runs: only the buttons are disabled again
    deletedata_pressed(h.room());
    EXPECT_EQ(h.port.writes.size(), 1u);
    EXPECT_FALSE(h.window[Element::read].enabled);

    Harness closed;
    deletedata_pressed(closed.room());
    readdata_pressed(closed.room(), event());
    EXPECT_THAT(closed.logLines(),
                ElementsAre("delete failed: no connection", "read failed: no connection"));
}

TEST_F(TransactionTest, AFailedSendIsReportedAndTheWaitResends) {
    h.port.failWrite = true;
    pressRead();
    EXPECT_THAT(h.logLines(), ElementsAre("error read data: write failed"));
    EXPECT_EQ(h.state.line.trials, 1);
    EXPECT_EQ(h.state.line.waitforok, 1);
}

TEST_F(TransactionTest, AReadoutTheFolderCannotTakeIsSavedInTheWorkingDirectory) {
    const std::string target = h.scratch.file("out");
    fs::create_directory(target);
    h.state.workingdirectory = h.scratch.file("work");
    fs::create_directory(h.state.workingdirectory);
    h.window.inputs[Element::folder] = target;
    pressRead();
    fs::remove(target);
    writeFile(target, "now a file");  // the folder vanished between press and save
    h.port.feed(onLine("OK") + rows({storedRecord("AB001") + "OK"}) + onLine(liveFrame()));
    drain();
    const std::string saved = joined(h.state.workingdirectory, "2024-06-10-06-13-20.csv");
#ifdef _WIN32
    // Windows reports a file in the way of a folder as a path that does not exist.
    const std::string cause = "No such file or directory";
#else
    const std::string cause = "Not a directory";
#endif
    EXPECT_THAT(h.logLines(), Contains("File-Error: " + cause + ": " +
                                       joined(target, "2024-06-10-06-13-20.csv")));
    EXPECT_THAT(h.logLines(), Contains("data saved in " + saved));
    EXPECT_THAT(readFile(saved), HasSubstr("AB001"));
    EXPECT_TRUE(h.state.unsavedrows.empty());
}

}  // namespace
}  // namespace kav::testing
