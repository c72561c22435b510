// The real kav-setup binary without a window and without a display (no DISPLAY, no
// QT_QPA_PLATFORM), against kav-scale-sim: as a service (--headless) and as the command-line
// actions that scripts run (--read-out, --weight), each judged by its exit code and output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "history/history_connection.h"
#include "history/history_database.h"
#include "publish/mosquitto.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// glibc's putenv takes a bare name as "remove it": the tool sees no display of any kind.
const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

class HeadlessTest : public ::testing::Test {
  protected:
    void writeSettings(const std::string& comport, const std::string& folder, int loginterval,
                       const std::string& extended = {}) {
        writeFile(scratch.file("kav-com.xml"),
                  settingsFor(comport, folder, "9600", loginterval, extended));
    }
    std::unique_ptr<Process> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {KAV_SETUP_BINARY, "-debug"});
        return std::make_unique<Process>(arguments, scratch.path().string(), noDisplay);
    }
    // Runs an action to its end (bounded); its exit code.
    int finish(Process& action, std::chrono::milliseconds limit = 60s) {
        EXPECT_TRUE(eventually([&] { return !action.running(); }, limit))
            << "still running: " << action.errors();
        return action.terminate();
    }
    std::string trace() const { return readFile(scratch.file("debug.txt")); }
    std::string fetch(const std::string& url) {
        Process curl({"/usr/bin/curl", "-s", url}, scratch.path().string());
        eventually([&] { return !curl.running(); });
        return curl.output();
    }

    ScratchDir scratch;
};

// Catches a service that needs a display, that logs without times, or whose feed, datalogger
// or broker stay silent without a window; and a stop that loses the broker's "offline" or
// takes longer than a service manager waits.
TEST_F(HeadlessTest, ServesLogsAndPublishesWithoutADisplayAndStopsOnSigterm) {
    Mosquitto broker(scratch.path() / "broker");
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "hall/scale-1/#", "kav-headless-test");
    SimulatedScale scale(scratch.path().string(), {"--rate", "10", "--decimals", "2"});
    scale.say("load 1234");
    const int feedPort = freeLoopbackPort();
    writeSettings(scale.link(), scratch.path().string(), 1,
                  "<feed><bind>127.0.0.1</bind><port>" + std::to_string(feedPort) +
                      "</port></feed><mqtt><broker>" + broker.uri() +
                      "</broker><topic>hall/scale-1</topic></mqtt>");
    auto tool = start({"--headless"});

    ASSERT_TRUE(eventually([&] {
        return fetch("http://127.0.0.1:" + std::to_string(feedPort) + "/api/latest")
            .starts_with("{\"weight\": 12.34, ");
    })) << tool->output()
        << tool->errors();
    ASSERT_TRUE(eventually(
        [&] { return readFile(scratch.file("data.csv")).find("\"12.34\"") != std::string::npos; }));
    ASSERT_TRUE(subscriber.waitForMessage("hall/scale-1/status", "online"));
    ASSERT_TRUE(eventually([&] {
        subscriber.settle(0ms);
        return !subscriber.payloads("hall/scale-1/records").empty();
    }));
    EXPECT_THAT(tool->output(), HasSubstr("serving at 127.0.0.1:" + std::to_string(feedPort)));
    // The operator's log: each line with its ISO 8601 time.
    static const std::regex logLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d .+)");
    std::size_t logLines = 0;
    for (const std::string& line : linesOf(tool->output())) {
        if (!line.starts_with("serving at")) {
            EXPECT_TRUE(std::regex_match(line, logLine)) << line;
            ++logLines;
        }
    }
    EXPECT_GT(logLines, 0u) << tool->output();
    EXPECT_THAT(tool->output(), HasSubstr(" opening " + scale.link()));
    EXPECT_EQ(tool->errors(), "");

    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(tool->terminate(5000ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    EXPECT_TRUE(subscriber.waitForMessage("hall/scale-1/status", "offline", 5s));
    EXPECT_THAT(trace(), HasSubstr(": Exit"));
}

// Catches a service that gives up on a scale switched on after it, or says nothing about it.
TEST_F(HeadlessTest, APortThatIsNotThereYetIsOneLineOnStderrThenFoundWhenItComes) {
    const std::string link = scratch.file("scale");
    writeSettings(link, scratch.path().string(), 1,
                  "<feed><port>" + std::to_string(freeLoopbackPort()) + "</port></feed>");
    auto tool = start({"--headless"});
    ASSERT_TRUE(eventually([&] { return !tool->errors().empty(); })) << tool->output();
    // A moment for a second line, which must not come.
    eventually([&] { return !tool->running(); }, 2500ms);
    EXPECT_TRUE(tool->running());
    EXPECT_EQ(tool->errors(),
              "kav-setup: port " + link + ": no such serial device: trying again every 2 s\n");

    SimulatedScale scale(scratch.path().string(), {"--rate", "10"});
    EXPECT_TRUE(eventually([&] { return lineCount(scratch.file("data.csv")) > 0; }, 20s))
        << tool->output();
    EXPECT_EQ(tool->terminate(5000ms), 0);
}

// Catches a start failure that goes unsaid because the settings switched reconnecting off.
TEST_F(HeadlessTest, WithReconnectOffAPortMissingAtStartIsStillOneLine) {
    const std::string link = scratch.file("scale");
    writeSettings(link, scratch.path().string(), 0,
                  "<reconnect>False</reconnect><feed><port>" + std::to_string(freeLoopbackPort()) +
                      "</port></feed>");
    auto tool = start({"--headless"});
    ASSERT_TRUE(eventually([&] { return !tool->errors().empty(); })) << tool->output();
    EXPECT_EQ(tool->errors(), "kav-setup: port " + link +
                                  ": no such serial device: not tried again, as <reconnect> in "
                                  "the settings says\n");
    EXPECT_EQ(tool->terminate(5000ms), 0);
}

// Catches settings that stop the service or that nobody is told about.
TEST_F(HeadlessTest, UnusableSettingsAreOneLineOnStderrAndTheServiceRunsOn) {
    writeFile(scratch.file("kav-com.xml"), "<settings><basic>");
    auto tool = start({"--headless"});
    ASSERT_TRUE(eventually([&] { return tool->errors().find('\n') != std::string::npos; }));
    EXPECT_THAT(tool->errors(), StartsWith("kav-setup: kav-com.xml: "));
    eventually([&] { return !tool->running(); }, 1000ms);
    EXPECT_TRUE(tool->running());
    // The port follows from the settings: no second line for it.
    EXPECT_EQ(linesOf(tool->errors()).size(), 1u) << tool->errors();
    EXPECT_EQ(tool->terminate(5000ms), 0);
}

// Catches a trace that logrotate moved away and that the tool keeps writing into.
TEST_F(HeadlessTest, SighupOpensTheDebugTraceAfresh) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10"});
    writeSettings(scale.link(), scratch.path().string(), 0,
                  "<feed><port>" + std::to_string(freeLoopbackPort()) + "</port></feed>");
    auto tool = start({"--headless"});
    ASSERT_TRUE(eventually([&] { return trace().find("Weight: ") != std::string::npos; }));
    std::filesystem::rename(scratch.file("debug.txt"), scratch.file("debug.txt.1"));
    ::kill(tool->pid(), SIGHUP);
    EXPECT_TRUE(eventually([&] { return trace().find("Weight: ") != std::string::npos; }));
    EXPECT_THAT(trace(), HasSubstr("Debug trace reopened"));
    EXPECT_TRUE(tool->running());
    EXPECT_EQ(tool->terminate(5000ms), 0);
}

// One action against one scale: what it prints, what it leaves, what the scale was told.
struct ActionCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> scaleSays;  // before the action starts
    std::string folder;                  // "" for the working directory
    int exitCode;
    std::string printed;  // the start of standard output ("" for none)
    bool deleted;         // the scale confirmed a delete
    bool sheet = false;   // the settings ask for a spreadsheet beside the read-out
};

// Catches an exit code that lies to a script: 0 for a scale that never answered or a file
// never written, a delete before (or without) a saved file.
TEST_F(HeadlessTest, TheActionsExitCodesTellWhetherTheyWorked) {
    const std::string here = scratch.path().string();
    const ActionCase cases[] = {
        // The first frame, wherever the load is on its way to 12.34.
        {"weight", {"--weight"}, {"load 1234"}, "", 0, "{\"weight\": ", false},
        {"weight, silent scale", {"--weight"}, {"silence 30"}, "", 1, "", false},
        {"read-out", {"--read-out"}, {}, "", 0, here + "/20", false},
        {"read-out and delete", {"--read-out", "--delete"}, {}, "", 0, here + "/20", true, true},
        {"read-out, scale ignores it", {"--read-out", "--delete"}, {"ignore 10"}, "", 1, "", false},
        {"read-out into a folder that is not there",
         {"--read-out", "--delete"},
         {},
         here + "/gone",
         4,
         "",
         false},
        // /proc takes no file, even from root: the working directory gets it.
        {"read-out into a folder nobody may write",
         {"--read-out"},
         {},
         "/proc",
         0,
         here + "/20",
         false},
        {"--delete alone", {"--delete"}, {}, "", 2, "", false},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            std::filesystem::remove_all(entry.path());
        }
        SimulatedScale scale(here, {"--rate", "10", "--decimals", "2", "--records", "5"});
        for (const std::string& line : c.scaleSays) {
            scale.say(line);
        }
        writeSettings(scale.link(), c.folder.empty() ? here : c.folder, 1,
                      c.sheet ? "<spreadsheet>True</spreadsheet>" : "");
        auto action = start(c.arguments);
        EXPECT_EQ(finish(*action), c.exitCode) << action->errors() << trace();
        if (c.printed.empty()) {
            EXPECT_EQ(action->output(), "");
        } else {
            EXPECT_THAT(action->output(), StartsWith(c.printed));
        }
        if (c.printed.starts_with("{")) {
            static const std::regex latest(
                R"(\{"weight": [0-9.]+, "tare": 0\.00, "unit": "kg", "stable": (true|false), )"
                R"("tared": false, "scale": "01", "time": "[^"]+", "age_ms": \d+\}\n)");
            EXPECT_TRUE(std::regex_match(action->output(), latest)) << action->output();
        }
        if (c.printed.starts_with(here + "/20")) {
            const std::string file = action->output().substr(0, action->output().size() - 1);
            EXPECT_EQ(lineCount(file), 4) << file;  // one record in five is malformed
            const std::string sheet = file.substr(0, file.size() - 4) + ".xlsx";
            EXPECT_EQ(std::filesystem::exists(sheet), c.sheet) << sheet;
        }
        EXPECT_EQ(scale.events().find("sim: delete confirmed") != std::string::npos, c.deleted)
            << scale.events();
        // The datalogger of the settings stays off in an action.
        EXPECT_FALSE(std::filesystem::exists(scratch.file("data.csv")));
    }
}

// Catches an action that fails before it starts and still leaves an empty history behind.
TEST_F(HeadlessTest, WithoutSettingsOrWithAPortThatCannotOpenTheActionsSaySo) {
    const auto historyLeft = [&] {
        for (const char* file :
             {"kav-history.sqlite", "kav-history.sqlite-wal", "kav-history.sqlite-shm"}) {
            if (std::filesystem::exists(scratch.file(file))) {
                return true;
            }
        }
        return false;
    };
    auto weight = start({"--weight"});
    EXPECT_EQ(finish(*weight), 3);
    EXPECT_THAT(weight->errors(), HasSubstr("no kav-com.xml in "));
    EXPECT_FALSE(historyLeft());
    writeSettings(scratch.file("no-scale"), scratch.path().string(), 0);
    auto readOut = start({"--read-out"});
    EXPECT_EQ(finish(*readOut), 3);
    EXPECT_THAT(readOut->errors(), HasSubstr("no such serial device"));
    EXPECT_FALSE(historyLeft());
}

// Catches a read-out action that a scale with an empty memory holds for good (it acknowledges,
// then sends live frames only), and one that then deletes; a scale that ends its empty read-out
// with OK is done at once.
TEST_F(HeadlessTest, AReadOutOfAnEmptyScaleEndsAndDeletesNothing) {
    const std::string here = scratch.path().string();
    for (const char* answer : {"live", "ok"}) {
        SCOPED_TRACE(answer);
        const bool live = std::string(answer) == "live";
        SimulatedScale scale(here, {"--rate", "10", "--records", "0", "--empty-answer", answer});
        writeSettings(scale.link(), here, 0);
        auto action = start({"--read-out", "--delete"});
        // Thirty frames at ten a second, and the connect before them.
        EXPECT_EQ(finish(*action, 30s), live ? 1 : 0) << action->errors();
        EXPECT_EQ(action->output(), "");
        EXPECT_THAT(action->errors(), HasSubstr("no data received\n"));
        EXPECT_THAT(action->errors(),
                    HasSubstr(live ? "kav-setup: the scale sent live frames instead of its "
                                     "records: the read-out did not finish\n"
                                   : "kav-setup: no records stored in the scale\n"));
        EXPECT_THAT(scale.events(), Not(HasSubstr("sim: delete")));
    }
}

// A folder of links as /dev/serial/by-id holds them, leading to the simulated scale.
std::string stableFolderFor(ScratchDir& scratch, const SimulatedScale& scale) {
    const std::filesystem::path folder = scratch.file("by-id");
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(std::filesystem::read_symlink(scale.link()),
                                    folder / "usb-KAV_Scale_Adapter_K4711-if00-port0");
    // Not a serial line, and a link to nothing: neither is a port.
    std::filesystem::create_symlink("/dev/null", folder / "usb-not-a-tty");
    std::filesystem::create_symlink(scratch.file("gone"), folder / "usb-unplugged");
    return folder.string();
}

// Catches a port list that hides the stable names, or one that offers what is no serial line.
TEST_F(HeadlessTest, ListPortsNamesEachPortWithItsStableNames) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10"});
    const std::string stable = stableFolderFor(scratch, scale);
    const std::string device = std::filesystem::read_symlink(scale.link()).string();
    Process list(
        {KAV_SETUP_BINARY, "--list-ports"}, scratch.path().string(),
        {"KAV_STABLE_PORT_FOLDER=" + stable, "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(finish(list), 0) << list.errors();
    EXPECT_THAT(list.output(), HasSubstr(device.substr(5) + "\n    " + stable +
                                         "/usb-KAV_Scale_Adapter_K4711-if00-port0\n"));
    EXPECT_THAT(list.output(), Not(HasSubstr("usb-not-a-tty")));
    EXPECT_THAT(list.output(), Not(HasSubstr("usb-unplugged")));
    // No entry ends in a dash for want of a description.
    for (const std::string& line : linesOf(list.output())) {
        EXPECT_FALSE(line.ends_with(" -") || line.ends_with(" - ")) << line;
    }
}

// Catches a stable name that the settings cannot take (it is a link, not a tty name).
TEST_F(HeadlessTest, APortGivenByItsStableNameOpens) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10"});
    const std::string stable = stableFolderFor(scratch, scale);
    writeSettings(stable + "/usb-KAV_Scale_Adapter_K4711-if00-port0", scratch.path().string(), 0);
    auto weight = start({"--weight"});
    EXPECT_EQ(finish(*weight), 0) << weight->errors();
    EXPECT_THAT(weight->output(), StartsWith("{\"weight\": "));
}

// Catches a busy port told as a permission problem, in English, without who holds it.
TEST_F(HeadlessTest, ABusyPortNamesTheProgramAndProcessThatHoldItInTheOperatorsLanguage) {
    std::filesystem::copy(KAV_LOCALE_DIR, scratch.file("locale"),
                          std::filesystem::copy_options::recursive);
    SimulatedScale scale(scratch.path().string(), {"--rate", "10"});
    std::string settings =
        settingsFor(scale.link(), scratch.path().string(), "9600", 0,
                    "<feed><port>" + std::to_string(freeLoopbackPort()) + "</port></feed>");
    settings.replace(settings.find("<language>en"), 12, "<language>de");
    writeFile(scratch.file("kav-com.xml"), settings);
    auto holder = start({"--headless"});
    ASSERT_TRUE(eventually([&] { return holder->output().find("Waage #01") != std::string::npos; }))
        << holder->output() << holder->errors();

    const std::string named =
        "Schnittstelle belegt durch kav-setup (Prozess " + std::to_string(holder->pid()) + ")";
    auto weight = start({"--weight"});
    EXPECT_EQ(finish(*weight), 3);
    // The log line and the action's own line, both in German.
    EXPECT_THAT(weight->errors(), HasSubstr(named + "\n"));
    EXPECT_THAT(weight->errors(), HasSubstr("kav-setup: " + named + ": " + scale.link() + "\n"));
    EXPECT_THAT(weight->errors(), Not(HasSubstr("Permission error")));

    // The log line on standard output and the start's one line on standard error, each in its
    // own pipe: either may come first.
    auto second = start({"--headless"});
    ASSERT_TRUE(eventually([&] {
        return second->output().find(named) != std::string::npos &&
               second->errors().find(named) != std::string::npos;
    })) << second->output()
        << second->errors();
    EXPECT_EQ(second->terminate(5000ms), 0);
    EXPECT_EQ(holder->terminate(5000ms), 0);
}

// Catches a service told to "choose" a port, with no word of what to set.
TEST_F(HeadlessTest, AServiceWithoutAPortNamesTheSettingToSet) {
    writeSettings("&lt;please choose&gt;", scratch.path().string(), 0,
                  "<feed><port>" + std::to_string(freeLoopbackPort()) + "</port></feed>");
    auto tool = start({"--headless"});
    ASSERT_TRUE(eventually([&] { return tool->output().find("<basic>") != std::string::npos; }))
        << tool->output();
    EXPECT_THAT(tool->output(),
                HasSubstr("set the port as <comport> in the <basic> section of kav-com.xml\n"));
    EXPECT_EQ(tool->terminate(5000ms), 0);
}

// Catches a stop in the middle of a read-out that loses the records already received, or that
// a service manager has to kill.
TEST_F(HeadlessTest, SigtermInTheMiddleOfAReadOutSavesItAndExitsZero) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10", "--records", "5"});
    scale.say("cut 2");
    writeSettings(scale.link(), scratch.path().string(), 0);
    auto action = start({"--read-out", "--delete"});
    ASSERT_TRUE(eventually([&] {
        const std::string all = trace();
        std::size_t records = 0;
        for (auto at = all.find("receivestring OK"); at != std::string::npos;
             at = all.find("receivestring OK", at + 1)) {
            ++records;
        }
        return records == 2;
    })) << action->errors();
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(action->terminate(5000ms), 0) << action->errors();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    const std::string file = action->output().substr(0, action->output().find('\n'));
    EXPECT_THAT(file, ::testing::EndsWith("-rescued.csv"));
    EXPECT_EQ(lineCount(file), 2);
    EXPECT_THAT(scale.events(), Not(HasSubstr("sim: delete")));
}

// A read-out the scale broke off, whose records came back in the rescue file, is told apart
// from a finished one by its exit code (it was 0, as for a finished read-out), and nothing is
// deleted.
TEST_F(HeadlessTest, AReadOutTheScaleBrokeOffHasItsOwnExitCode) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10", "--records", "5"});
    scale.say("cut 2");
    writeSettings(scale.link(), scratch.path().string(), 0);
    auto action = start({"--read-out", "--delete"});
    ASSERT_TRUE(eventually([&] {
        return scale.events().find("sim: readout cut after 2 records") != std::string::npos;
    })) << scale.events();
    // The scale sends its live frames again, where the rest of its records should be.
    scale.say("resume");
    EXPECT_EQ(finish(*action, 30s), 5) << action->errors();
    EXPECT_THAT(action->output(), ::testing::EndsWith("-rescued.csv\n"));
    EXPECT_THAT(action->errors(), HasSubstr("what came is in the file above\n"));
    EXPECT_THAT(scale.events(), Not(HasSubstr("sim: delete")));
}

// The scale's records that were no record (one in five of the simulated scale's) are kept as
// they came beside the read-out and in the history; the read-out's rows stay as they were.
TEST_F(HeadlessTest, TheRejectedRecordsOfAReadOutAreKeptBesideItAndInTheHistory) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10", "--records", "10"});
    writeSettings(scale.link(), scratch.path().string(), 0);
    auto action = start({"--read-out"});
    ASSERT_EQ(finish(*action), 0) << action->errors();
    const std::string file = action->output().substr(0, action->output().size() - 1);
    EXPECT_EQ(lineCount(file), 8);
    const std::string rejected = file.substr(0, file.size() - 4) + "-rejected.txt";
    const std::vector<std::string> lines = linesOf(readFile(rejected));
    ASSERT_EQ(lines.size(), 2u) << readFile(rejected);
    EXPECT_THAT(action->errors(), HasSubstr("2 rejected records kept in " + rejected + "\n"));
    HistoryConnection connection(
        std::make_shared<HistoryPlace>(scratch.path() / "kav-history.sqlite"));
    const auto entries = connection.after(0, 1000);
    ASSERT_TRUE(entries) << connection.problem();
    ASSERT_EQ(entries->entries.size(), 9u);  // eight rows and the summary
    const std::string summary = entries->entries.back().body;
    EXPECT_THAT(summary, HasSubstr("\"trash\": 2, \"rejected\": [\""));
    for (std::string line : lines) {
        ASSERT_TRUE(line.ends_with('\r'));
        line.pop_back();
        // A record with a letter where its number's digit belongs, whole as the scale sent it.
        EXPECT_THAT(line, ::testing::MatchesRegex(".*[A-Z].*"));
        EXPECT_THAT(summary, HasSubstr("\"" + line + "\""));
    }
}

// Catches a copy of the history that a running tool's writes can tear or hold up, that does
// not open as a history, or that replaces a file already there.
TEST_F(HeadlessTest, ABackupOfTheHistoryWhileTheToolWritesOpensAndAnswers) {
    SimulatedScale scale(scratch.path().string(), {"--rate", "10"});
    writeSettings(scale.link(), scratch.path().string(), 1,
                  "<feed><port>" + std::to_string(freeLoopbackPort()) + "</port></feed>");
    auto tool = start({"--headless"});
    // A row's entry follows once the row is on the disk: with a fourth row a second later, the
    // third entry is in the history.
    ASSERT_TRUE(eventually([&] { return lineCount(scratch.file("data.csv")) >= 4; }, 20s))
        << tool->output();

    auto backup = start({"--backup-history", "copy.sqlite"});
    EXPECT_EQ(finish(*backup), 0) << backup->errors();
    EXPECT_EQ(backup->output(), "copy.sqlite\n");
    HistoryConnection copy(std::make_shared<HistoryPlace>(scratch.file("copy.sqlite")));
    const auto copied = copy.after(0, 1000);
    ASSERT_TRUE(copied) << copy.problem();
    HistoryConnection original(std::make_shared<HistoryPlace>(scratch.file("kav-history.sqlite")));
    ASSERT_TRUE(original.newest());
    EXPECT_EQ(copied->history, original.newest()->history);
    ASSERT_GE(copied->entries.size(), 3u);
    EXPECT_EQ(copied->entries.back().id, copied->newest);
    EXPECT_THAT(copied->entries.front().body, StartsWith("{\"time\": "));
    EXPECT_THAT(backup->errors(), HasSubstr("entries up to id " + std::to_string(copied->newest)));

    auto again = start({"--backup-history", "copy.sqlite"});
    EXPECT_EQ(finish(*again), 1);
    EXPECT_THAT(again->errors(), HasSubstr("copy.sqlite is there already: not replaced"));
    EXPECT_FALSE(std::filesystem::exists(scratch.file("copy.sqlite.part")));
    EXPECT_EQ(tool->terminate(5000ms), 0);

    removeHistory(scratch.file("kav-history.sqlite"));
    auto missing = start({"--backup-history", "other.sqlite"});
    EXPECT_EQ(finish(*missing), 1);
    EXPECT_THAT(missing->errors(), HasSubstr("no history"));
}

}  // namespace
}  // namespace kav::testing
