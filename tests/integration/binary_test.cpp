// The real kav-setup binary with -debug in a scratch folder, against kav-scale-sim: what it
// does is read from its debug trace, its CSV files, its standard output and its HTTP feed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "history/history_connection.h"
#include "support/harness.h"
#include "support/locales.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Whether the tool will get its feed port, or some other program holds it (a demo, say).
bool feedPortFree() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io);
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::tcp::v4(), 8112);
    probe.open(endpoint.protocol(), error);
    probe.set_option(boost::asio::socket_base::reuse_address(true), error);
    probe.bind(endpoint, error);
    return !error;
}

// Dates and times differ from run to run; everything else the tool writes must not.
std::string withoutTimes(const std::string& text) {
    static const std::regex stamp(R"("\d{4}-\d{2}-\d{2}";"\d{2}:\d{2}:\d{2}")");
    static const std::regex datetime(R"("Datetime": "[^"]*")");
    return std::regex_replace(std::regex_replace(text, stamp, "\"date\";\"time\""), datetime,
                              "\"Datetime\": \"date time\"");
}

std::string lastLineWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) != std::string::npos) {
            found = line + "\n";
        }
    }
    return found;
}

class BinaryTest : public ::testing::Test {
  protected:
    void startTool(const std::string& baudrate, int loginterval,
                   std::vector<std::string> environment = {}, const std::string& extended = {}) {
        writeFile(file("kav-com.xml"), settingsFor(scale->link() + " - simulated scale",
                                                   home.string(), baudrate, loginterval, extended));
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        tool = std::make_unique<Process>(std::vector<std::string>{KAV_SETUP_BINARY, "-debug"},
                                         home.string(), environment);
    }
    // The tool's working directory, which is also its folder for the CSV files.
    std::string file(const std::string& name) const { return (home / name).string(); }
    std::string trace() const { return readFile(file("debug.txt")); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    std::size_t occurrences(const std::string& text) const { return countOf(trace(), text); }
    // A key frame stays in the frame text until the live frame after it clears it, so the
    // next key waits for that.
    void pressKey(const std::string& key) {
        const std::size_t pressed = occurrences(key + " pressed on scale");
        const std::size_t cleared = occurrences("receive-string in show-mode >27");
        scale->say(key);
        ASSERT_TRUE(eventually([&] {
            return occurrences(key + " pressed on scale") > pressed &&
                   occurrences("receive-string in show-mode >27") > cleared;
        })) << trace();
    }
    std::string fetch(const std::string& url = "http://127.0.0.1:8112/") {
        Process curl({"/usr/bin/curl", "-s", url}, home.string());
        eventually([&] { return !curl.running(); });
        return curl.output();
    }

    // What a run in its own folder writes and serves of a steady 12.34 kg: the last data.csv
    // row, the journal after Print, Add, Add and Total, and the feed's last record.
    struct Written {
        std::string logged;
        std::string journal;
        std::string served;
    };
    Written steadyWeightRun(const std::string& folder,
                            const std::vector<std::string>& environment) {
        tool.reset();
        scale.reset();
        home = scratch.path() / folder;
        std::filesystem::create_directory(home);
        scale = std::make_unique<SimulatedScale>(
            home.string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
        scale->say("load 1234");
        startTool("9600", 1, environment);
        Written written;
        if (!eventually(
                [&] { return !lastLineWith(readFile(file("data.csv")), "\"12.34\"").empty(); })) {
            ADD_FAILURE() << folder << ": no steady weight logged\n" << trace();
            return written;
        }
        EXPECT_TRUE(traced("Weight: 12.34kg")) << folder;
        for (const char* key : {"print", "add", "add", "total"}) {
            pressKey(key);
        }
        EXPECT_TRUE(eventually([&] { return lineCount(file("KAV.csv")) == 4; })) << folder;
        EXPECT_TRUE(eventually(
            [&] { return tool->output().find("serving at :8112") != std::string::npos; }));
        const std::string list = fetch();
        written.logged = withoutTimes(lastLineWith(readFile(file("data.csv")), "\"12.34\""));
        written.journal = withoutTimes(readFile(file("KAV.csv")));
        const auto last = list.rfind(", {");
        EXPECT_NE(last, std::string::npos) << folder << ": no logged record served: " << list;
        written.served = withoutTimes(list.substr(std::min(last, list.size())));
        tool.reset();
        return written;
    }

    ScratchDir scratch;
    std::filesystem::path home = scratch.path();
    std::unique_ptr<SimulatedScale> scale;
    std::unique_ptr<Process> tool;
};

TEST_F(BinaryTest, ConnectsAtStartDecodesKeysLogsAndServes) {
    const bool portWasFree = feedPortFree();
    scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "1"});
    startTool("9600", 1);

    ASSERT_TRUE(eventually([&] { return traced("Weight: "); })) << trace();
    EXPECT_TRUE(traced("Starting up, opening port"));
    EXPECT_THAT(trace(), ::testing::ContainsRegex("Weight: -?[0-9]+\\.[0-9]kg"));

    pressKey("print");
    ASSERT_TRUE(eventually([&] { return lineCount(file("KAV.csv")) == 1; }));
    pressKey("add");
    pressKey("add");
    pressKey("total");
    ASSERT_TRUE(eventually([&] { return lineCount(file("KAV.csv")) == 4; }))
        << readFile(file("KAV.csv"));
    EXPECT_THAT(readFile(file("KAV.csv")), HasSubstr("\"\";\"\";\"2\";\""));

    // The datalogger and the feed grow together, one entry a second.
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 2; }));
    const int logged = lineCount(file("data.csv"));
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= logged + 2; }));
    EXPECT_TRUE(tool->running());
    if (!portWasFree) {
        GTEST_SKIP() << "port 8112 was taken by another program: the feed is not checked";
    }
    ASSERT_TRUE(
        eventually([&] { return tool->output().find("serving at :8112") != std::string::npos; }));
    const std::string first = fetch();
    EXPECT_THAT(first, ::testing::StartsWith("[{\"status\": \"please wait\"}, {\"Datetime\": "));
    ASSERT_TRUE(eventually([&] { return fetch().size() > first.size(); }));

    EXPECT_TRUE(tool->running());
}

// Integrators' paths, on the address and port the settings name (not 8112, which may be taken).
TEST_F(BinaryTest, TheApiServesTheLiveWeightAndTheLoggedRecordsWhereTheSettingsSay) {
    const int port = freeLoopbackPort();
    scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
    scale->say("load 1234");
    startTool("9600", 1, {},
              "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) + "</port></feed>");
    const std::string serving = "serving at 127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(eventually([&] { return tool->output().find(serving) != std::string::npos; }))
        << tool->output();
    const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/api/";
    std::string latest;
    ASSERT_TRUE(eventually([&] {
        latest = fetch(api + "latest");
        return latest.find("\"weight\": 12.34,") != std::string::npos;
    })) << latest;
    EXPECT_THAT(
        latest,
        ::testing::MatchesRegex(
            R"(\{"weight": 12\.34, "tare": 0\.00, "unit": "kg", "stable": (true|false), )"
            R"("tared": false, "scale": "01", )"
            R"("time": "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}", )"
            R"("age_ms": [0-9]+\})"));
    std::string records;
    ASSERT_TRUE(eventually([&] {
        records = fetch(api + "records?limit=2");
        return records.find("\"id\": 2,") != std::string::npos;
    })) << records;
    EXPECT_THAT(records, ::testing::MatchesRegex(R"(\{"history": "[0-9a-f]{32}", )"
                                                 R"("records": \[\{"id": 1, "time": ".*)"));
    EXPECT_THAT(records, ::testing::EndsWith("\"unit\": \"kg\"}], \"next\": 2}"));
    // The whole list is served there as well.
    EXPECT_THAT(fetch("http://127.0.0.1:" + std::to_string(port) + "/"),
                ::testing::StartsWith("[{\"status\": \"please wait\"}, {\"Datetime\": "));
}

// The history outlives the tool: an exit, and a kill within the display's second after a
// Print, lose no record, journal entry or id; a client resumes where it was.
TEST_F(BinaryTest, EveryEntryKeepsItsIdAcrossAnExitAndAKillAfterPrint) {
    const int port = freeLoopbackPort();
    const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/api/";
    scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
    scale->say("load 1234");
    // What /api/events sends in two seconds to a client that was at `last`.
    const auto events = [&](std::uint64_t last) {
        Process curl({"/usr/bin/curl", "-s", "-N", "--max-time", "2", "-H",
                      "Last-Event-ID: " + std::to_string(last), api + "events"},
                     home.string());
        eventually([&] { return !curl.running(); }, std::chrono::seconds(10));
        return curl.output();
    };
    // Starts the tool, waits for two more records, presses Print and waits for its row.
    const auto run = [&] {
        startTool("9600", 1, {},
                  "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) + "</port></feed>");
        const int logged = lineCount(file("data.csv"));
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= logged + 2; }));
        const int printed = lineCount(file("KAV.csv"));
        pressKey("print");
        ASSERT_TRUE(eventually([&] { return lineCount(file("KAV.csv")) == printed + 1; }));
    };

    run();
    const std::string first = events(0);
    tool.reset();  // as an exit: the tool ends between two passes
    // Ids count one history: the records of data.csv and the Print row.
    const auto newest = static_cast<std::uint64_t>(lineCount(file("data.csv")) + 1);

    run();
    // The second run's first record comes next to a client that was at the first run's last.
    const std::string resumed = events(newest);
    EXPECT_THAT(resumed, HasSubstr("\n\nid: " + std::to_string(newest + 1) +
                                   "\nevent: record\ndata: {\"id\": " + std::to_string(newest + 1)))
        << resumed;
    EXPECT_EQ(resumed.find("event: reset"), std::string::npos);
    // Killed within the display's second after the Print row was written.
    ::kill(tool->pid(), SIGKILL);
    tool.reset();

    startTool("9600", 1, {},
              "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) + "</port></feed>");
    ASSERT_TRUE(eventually([&] { return tool->output().find("serving at") != std::string::npos; }));
    const std::string all = events(0);
    // Every entry the first run served is served again with its id, time and values.
    std::istringstream served(first);
    for (std::string line; std::getline(served, line);) {
        if (line.starts_with("data: {\"id\"")) {
            EXPECT_THAT(all, HasSubstr(line + "\n"));
        }
    }
    EXPECT_EQ(countOf(all, "event: journal"), 2u) << all;
    tool.reset();
    // Nothing in a CSV file is missing from the history, and nothing is there twice.
    HistoryConnection history(std::make_shared<HistoryPlace>(home / "kav-history.sqlite"));
    const auto entries = history.after(0, 100000);
    ASSERT_TRUE(entries) << history.problem();
    std::map<EntryKind, int> kinds;
    std::uint64_t expectedId = 1;
    for (const auto& entry : entries->entries) {
        ++kinds[entry.kind];
        EXPECT_EQ(entry.id, expectedId++);
    }
    EXPECT_EQ(kinds[EntryKind::record], lineCount(file("data.csv")));
    EXPECT_EQ(kinds[EntryKind::journal], lineCount(file("KAV.csv")));
}

// A directory where the history should be: the tool runs on, says so once, keeps the entries
// in memory and serves them, with their ids, once the database can be made.
TEST_F(BinaryTest, AHistoryThatCannotBeOpenedStopsNothingAndLosesNothing) {
    const int port = freeLoopbackPort();
    const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/api/";
    std::filesystem::create_directory(home / "kav-history.sqlite");
    scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
    scale->say("load 1234");
    startTool("9600", 1, {},
              "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) + "</port></feed>");
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 3; })) << trace();
    EXPECT_EQ(occurrences("History database not usable, events kept in memory: "), 1u) << trace();
    EXPECT_THAT(fetch(api + "records"), HasSubstr("{\"error\": \"history not available: "));
    EXPECT_TRUE(tool->running());

    std::filesystem::remove(home / "kav-history.sqlite");
    std::string records;
    ASSERT_TRUE(eventually([&] {
        records = fetch(api + "records");
        return records.find("\"id\": 3,") != std::string::npos;
    })) << records;
    tool.reset();
    // Every record of data.csv, once, in order.
    HistoryConnection history(std::make_shared<HistoryPlace>(home / "kav-history.sqlite"));
    const auto entries = history.after(0, 100000);
    ASSERT_TRUE(entries) << history.problem();
    ASSERT_EQ(entries->entries.size(), static_cast<std::size_t>(lineCount(file("data.csv"))));
    for (std::size_t i = 0; i < entries->entries.size(); ++i) {
        EXPECT_EQ(entries->entries[i].id, i + 1);
    }
}

// A typing error in the bind must not open the feed to the network: it stays off, said once.
TEST_F(BinaryTest, ABindThatIsNoAddressKeepsTheFeedOff) {
    const int port = freeLoopbackPort();
    scale = std::make_unique<SimulatedScale>(scratch.path().string(),
                                             std::vector<std::string>{"--rate", "10"});
    startTool("9600", 0, {},
              "<feed><bind>127.0.0.l</bind><port>" + std::to_string(port) + "</port></feed>");
    ASSERT_TRUE(eventually([&] { return traced("Weight:"); })) << trace();
    EXPECT_EQ(occurrences("feed setting \"bind\" is no IP address: \"127.0.0.l\", the HTTP "
                          "feed stays off"),
              1u)
        << trace();
    EXPECT_THAT(tool->output(), ::testing::Not(HasSubstr("serving at")));
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket probe(io);
    boost::system::error_code error;
    probe.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                  error);
    EXPECT_TRUE(error) << "something listens on " << port;
}

TEST_F(BinaryTest, AWrongLineSpeedIsRecoveredByTheBaudToggle) {
    scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--baud", "19200", "--rate", "10"});
    startTool("9600", 0);

    ASSERT_TRUE(eventually([&] { return traced("COM-Port-Errors: 6"); })) << trace();
    ASSERT_TRUE(
        eventually([&] { return scale->events().find("speed ok 19200") != std::string::npos; }));
    const std::size_t toggled = trace().find("COM-Port-Errors: 6");
    ASSERT_TRUE(eventually([&] { return trace().find("Weight: ", toggled) != std::string::npos; }))
        << trace();
}

TEST_F(BinaryTest, ADesktopLocaleWithADecimalCommaChangesNoByteTheToolWritesOrServes) {
    if (!feedPortFree()) {
        GTEST_SKIP() << "port 8112 is taken by another program";
    }
    const Written reference = steadyWeightRun("C", {"LANG=C", "LC_ALL=C"});
    EXPECT_EQ(reference.logged, "\"date\";\"time\";\"01\";\"12.34\";\"0.00\"\r\n");
    EXPECT_EQ(reference.journal,
              "\"date\";\"time\";\"01\";\"12.34\";\"0.00\"\r\n"
              "\"date\";\"time\";\"01\";\"24.68\"\r\n"
              "\"\";\"\";\"1\";\"12.34\"\r\n"
              "\"\";\"\";\"2\";\"12.34\"\r\n");
    EXPECT_EQ(reference.served,
              ", {\"Datetime\": \"date time\", \"Weight\": \"12.34\", \"Tara\": \"0.00\", "
              "\"Unit\": \"kg\"}]");

    for (const std::string locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        const std::string locales = generatedLocales(locale);
        if (locales.empty()) {
            GTEST_SKIP() << "no locale sources for " << locale;
        }
        const Written written =
            steadyWeightRun(locale, {"LOCPATH=" + locales, "LANG=" + locale, "LC_ALL=" + locale});
        EXPECT_EQ(written.logged, reference.logged) << locale;
        EXPECT_EQ(written.journal, reference.journal) << locale;
        EXPECT_EQ(written.served, reference.served) << locale;
    }
}

TEST_F(BinaryTest, ALineWithoutFrameEndsKeepsMemoryAndTraceFlat) {
    scale = std::make_unique<SimulatedScale>(scratch.path().string(),
                                             std::vector<std::string>{"--rate", "2"});
    startTool("9600", 0);
    ASSERT_TRUE(eventually([&] { return traced("Weight: "); })) << trace();
    // A line held for its frame ends keeps no more than 4 KB without one, and a pseudo-terminal
    // sends faster than any serial line: a flood that began on the held line would be mostly
    // dropped before the tool saw it. A short stretch without a frame end first makes the tool
    // read the line as it comes, and the flood follows before two frames could hold it again.
    scale->say("babble 300");
    ASSERT_TRUE(eventually([&] { return traced("dropped at 257"); })) << trace();
    scale->say("babble 16000000");

    // Each drop is one trace line of the same length for 257 characters of the line.
    const std::string debugFile = scratch.file("debug.txt");
    const std::string text = trace();
    const auto drop = text.find("dropped at 257");
    const auto lineLength = text.find('\n', drop) - text.rfind('\n', drop);
    const auto size = [&] {
        return static_cast<std::size_t>(std::filesystem::file_size(debugFile));
    };
    const long before = residentKb(tool->pid());
    ASSERT_GT(before, 0) << "no VmRSS for the tool";
    const std::size_t from = size();
    // 4 MB of the line, about 16,000 drops.
    ASSERT_TRUE(
        eventually([&] { return size() >= from + 16000 * lineLength; }, std::chrono::seconds(60)))
        << scale->events();
    EXPECT_LT(residentKb(tool->pid()) - before, 2048);
    EXPECT_TRUE(tool->running());

    std::size_t longest = 0;
    std::istringstream lines(trace());
    for (std::string line; std::getline(lines, line);) {
        longest = std::max(longest, line.size());
    }
    EXPECT_LT(longest, 400u);
}

}  // namespace
}  // namespace kav::testing
