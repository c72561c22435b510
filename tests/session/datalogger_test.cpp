// The datalogger on the scripted line: its interval, motion, failed writes and their log lines,
// and its dialog.
#include "session/datalogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "records/csv_file.h"
#include "records/file_reports.h"
#include "session/receive_engine.h"
#include "settings/catalog.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DataloggerTest : public ::testing::Test {
  protected:
    DataloggerTest() {
        h.connect();
        h.state.settings.set("unit", "kg");
    }

    // One live frame through the engine, then the clock moves on.
    void frame(char stability = '1', const std::string& scale = "01", double after = 0.3,
               const std::string& weight = "   250") {
        h.port.feed(onLine(liveFrame('0', weight, ' ', stability, scale)));
        readData(h.room());
        h.clock.advance(after);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(h.scratch.file("data.csv")));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    Harness h;
};

TEST_F(DataloggerTest, IntervalOneSecondWithFramesEveryThreeTenths) {
    h.state.settings.setLoginterval(1);
    std::vector<double> loggedAt;
    for (int i = 0; i < 14; ++i) {
        const std::size_t before = h.state.weightdata.size();
        const double now = h.clock.now();
        frame();
        if (h.state.weightdata.size() > before) {
            loggedAt.push_back(now);
        }
    }
    ASSERT_EQ(loggedAt.size(), 4u);  // 0, 1.2, 2.4, 3.6 s after the first frame
    for (std::size_t i = 1; i < loggedAt.size(); ++i) {
        EXPECT_NEAR(loggedAt[i] - loggedAt[i - 1], 1.2, 1e-6);
    }
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[0], "\"2024-06-10\";\"06:13:20\";\"01\";\"250\";\"0\"\r");
    EXPECT_THAT(h.logLines(), ::testing::Contains("10.06.2024, 06:13:20: 250kg saved in data.csv"));
    EXPECT_THAT(h.state.weightdata.json(),
                ::testing::StartsWith("[{\"status\": \"please wait\"}, {\"Datetime\": "
                                      "\"10.06.2024 06:13:20\", \"Weight\": \"250\", "
                                      "\"Tara\": \"0\", \"Unit\": \"kg\"}, {"));
}

// The first row of a run has no frame before it, and after a channel switch the frame before
// was another scale's: each row names the scale of the frame it logs.
TEST_F(DataloggerTest, RowsNameTheScaleOfTheFrameTheyLog) {
    h.state.settings.setLoginterval(1);
    const std::vector<std::string> scales = {"05", "05", "06", "06", "1A", "05"};
    for (const auto& scale : scales) {
        frame('1', scale, 2.0);
    }
    std::vector<std::string> logged;
    for (const auto& row : rows()) {
        logged.push_back(row.substr(row.find(";\"", 14) + 2, 2));
    }
    EXPECT_EQ(logged, scales);
}

TEST_F(DataloggerTest, OnlyAfterMotionWaitsForAMove) {
    h.state.settings.setLoginterval(10);
    h.state.settings.setLogonlyaftermotion(true);
    for (int i = 0; i < 40; ++i) {
        frame('1', "01", 1.0);
    }
    EXPECT_FALSE(std::filesystem::exists(h.scratch.file("data.csv")));

    frame('0', "01", 1.0);  // the scale moves...
    for (int i = 0; i < 30; ++i) {
        frame('1', "01", 1.0);  // ...and stays stable again
    }
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_FALSE(h.state.line.scalemoved);
}

TEST_F(DataloggerTest, OffStopsTheEntriesAndKeepsTheList) {
    h.state.settings.setLoginterval(1);
    frame('1', "01", 1.5);
    frame('1', "01", 1.5);
    h.state.settings.setLoginterval(0);
    frame('1', "01", 1.5);
    frame('1', "01", 1.5);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(h.state.weightdata.size(), 3u);
}

TEST_F(DataloggerTest, AFailedWriteIsReportedAndTheIntervalStillRestarts) {
    h.state.settings.setLoginterval(5);
    h.state.settings.set("folder", h.scratch.file("missing"));
    h.state.line.scalemoved = true;
    const double now = h.clock.now();
    frame('1', "01", 1.0);
    EXPECT_THAT(h.logLines(), ElementsAre("Receiving from Scale #01",
                                          "Error writing logfile: No such file or directory: " +
                                              joined(h.scratch.file("missing"), "data.csv")));
    EXPECT_EQ(h.state.line.lastlog, now);
    EXPECT_TRUE(h.state.line.scalemoved);
    EXPECT_EQ(h.state.weightdata.size(), 1u);
}

// Catches a German log line that leaves the system's English words without saying what failed:
// the cause stays as the system gives it, inside a German sentence naming the file.
TEST_F(DataloggerTest, AFailedWriteIsAGermanSentenceAroundTheSystemsCause) {
    ASSERT_EQ(installCatalog("de", KAV_LOCALE_DIR), "");
    h.state.settings.setLoginterval(5);
    const std::string file = joined(h.scratch.file("missing"), "data.csv");
    h.state.settings.set("folder", h.scratch.file("missing"));
    frame('1', "01", 1.0);
    reportfileerror(h.tool.operatorLog(), CsvError("Permission denied", "/data/KAV.csv"));
    installCatalog("none", "/nonexistent");
    EXPECT_THAT(h.logLines(),
                ElementsAre("Empfange von Waage #01",
                            "Fehler beim Schreiben der Protokolldatei: " + file +
                                " kann nicht geschrieben werden: No such file or directory",
                            "Dateifehler: /data/KAV.csv kann nicht geschrieben werden: "
                            "Permission denied"));
}

TEST_F(DataloggerTest, AFailureThatRepeatsIsLoggedOnceAndItsEndToo) {
    h.state.settings.setLoginterval(1);
    const std::string folder = h.scratch.file("away");
    h.state.settings.set("folder", folder);
    for (int second = 0; second < 4; ++second) {
        frame('1', "01", 1.0);
    }
    std::filesystem::create_directory(folder);
    frame('1', "01", 1.0);
    frame('1', "01", 1.0);
    EXPECT_THAT(h.logLines(), ElementsAre("Receiving from Scale #01",
                                          "Error writing logfile: No such file or directory: " +
                                              joined(folder, "data.csv"),
                                          ::testing::EndsWith("250kg saved in data.csv"),
                                          "Writing logfile works again",
                                          ::testing::EndsWith("250kg saved in data.csv")));
}

TEST_F(DataloggerTest, DialogTakesValuesOverOnEveryPassAndRefusesTypedText) {
    h.state.settings.setLoginterval(30);
    h.window.dialogScript = {
        {false, "30", true},  {false, "7", true}, {false, "seconds", false}, {false, "off", false},
        {false, "600", true}, {true, "1", false},  // OK: this pass's values are not taken
    };
    open_datalogger_settings(h.window, h.state.settings, h.state.iconpath);
    ASSERT_EQ(h.window.dialogsOpened.size(), 1u);
    const auto& layout = h.window.dialogsOpened[0];
    EXPECT_EQ(layout.title, "Datalogger");
    EXPECT_EQ(layout.interval, "30");
    EXPECT_THAT(layout.intervals, ElementsAre("off", "1", "2", "3", "4", "5", "10", "30", "60",
                                              "120", "300", "600", "900", "1800", "3600"));
    EXPECT_EQ(h.state.settings.loginterval(), 600);
    EXPECT_TRUE(h.state.settings.logonlyaftermotion());
    EXPECT_THAT(h.window.dialogBackgrounds,
                ElementsAre("-loginterval-=#FFF", "-loginterval-=#F00", "-loginterval-=#F00",
                            "-loginterval-=#FFF", "-loginterval-=#FFF"));
}

TEST_F(DataloggerTest, DialogShowsOffForAZeroInterval) {
    open_datalogger_settings(h.window, h.state.settings, h.state.iconpath);
    EXPECT_EQ(h.window.dialogsOpened.at(0).interval, "off");
    EXPECT_EQ(h.state.settings.loginterval(), 0);
}

}  // namespace
}  // namespace kav::testing
