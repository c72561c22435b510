// The files the tool writes and reads itself (data.csv, KAV.csv, kav-com.xml) against what
// another program can put in their place, with the real binary and the simulated scale: a
// symbolic link to a file elsewhere, a FIFO nobody reads, a last row without its line end.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "records/csv_file.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// One of the tool's files and how a running tool comes to write it.
struct OwnFile {
    const char* name;
    int loginterval;  // 1 for the datalogger's data.csv
    const char* key;  // the scale's key that writes the row, none for the datalogger's
};
const OwnFile rowFiles[] = {
    {"data.csv", 1, nullptr},
    {"KAV.csv", 0, "print"},
};

class OwnFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { port = freeLoopbackPort(); }

    std::string home() const { return scratch.path().string(); }
    std::string file(const std::string& name) const { return (scratch.path() / name).string(); }

    void startScale() {
        scale = std::make_unique<SimulatedScale>(home(), std::vector<std::string>{"--rate", "10"});
        scale->say("load 1234");
    }
    void writeSettings(int loginterval) {
        writeFile(file("kav-com.xml"), settingsFor(scale->link(), home(), "9600", loginterval,
                                                   "<feed><bind>127.0.0.1</bind><port>" +
                                                       std::to_string(port) + "</port></feed>"));
    }
    std::unique_ptr<Process> start() {
        return std::make_unique<Process>(
            std::vector<std::string>{KAV_SETUP_BINARY, "-debug", "--headless"}, home(), noDisplay);
    }
    // Starts the tool on the scale and waits until it receives: false when it never does.
    bool startReceiving(std::unique_ptr<Process>& tool) {
        tool = start();
        return eventually(
            [&] { return tool->output().find("Receiving from Scale") != std::string::npos; });
    }
    // Makes the running tool write a row of `own`.
    void writeRowOf(const OwnFile& own) {
        if (own.key != nullptr) {
            scale->say(own.key);
        }
    }
    // Waits until the tool's log has a line that names `path` and says `cause`.
    static bool logNames(Process& tool, const std::string& path, const std::string& cause) {
        return eventually([&] {
            const std::string& log = tool.output();
            for (auto at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) {
                const auto start = log.rfind('\n', at);
                const auto end = log.find('\n', at);
                const std::string line =
                    log.substr(start == std::string::npos ? 0 : start + 1,
                               end == std::string::npos ? std::string::npos : end - start);
                if (line.find(cause) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }
    // The HTTP status of a GET on the feed, "000" when nothing answered.
    std::string status(const std::string& path, int on) {
        Process curl({"/usr/bin/curl", "-s", "-m", "2", "-o", "/dev/null", "-w", "%{http_code}",
                      "http://127.0.0.1:" + std::to_string(on) + path},
                     home());
        eventually([&] { return !curl.running(); }, 5s);
        return curl.output();
    }
    void removeHistory() const {
        for (const char* name :
             {"kav-history.sqlite", "kav-history.sqlite-wal", "kav-history.sqlite-shm"}) {
            fs::remove(file(name));
        }
    }
    // Ends the tool as a service manager does: SIGTERM, its exit code within 2 s.
    static int stopWithin2s(Process& tool) { return tool.terminate(2000ms); }

    ScratchDir scratch;
    ScratchDir elsewhere;
    int port = 0;
    std::unique_ptr<SimulatedScale> scale;
};

// data.csv and KAV.csv, followed by the history, replaced by a link to a file outside the
// folder that holds their rows and more of their form after them: the datalogger and a Print do
// not write into it, the log says why, and the history takes in none of its rows.
TEST_F(OwnFilesTest, ALinkInPlaceOfARowFileIsNotFollowed) {
    for (const OwnFile& own : rowFiles) {
        SCOPED_TRACE(own.name);
        startScale();
        writeSettings(own.loginterval);
        std::unique_ptr<Process> tool;
        ASSERT_TRUE(startReceiving(tool)) << tool->output() << tool->errors();
        writeRowOf(own);
        ASSERT_TRUE(eventually([&] { return lineCount(file(own.name)) >= 1; })) << tool->output();
        EXPECT_EQ(stopWithin2s(*tool), 0) << tool->errors();

        // The file as the history followed it, then its own row with a weight no scale here
        // gives, twice.
        std::ifstream in(file(own.name), std::ios::binary);
        Row row = readRows(in).at(0);
        row.at(3) = "98765";
        std::ostringstream rows;
        writeRows(rows, {row, row});
        const std::string secret = readFile(file(own.name)) + rows.str();
        const std::string target = elsewhere.file(std::string("secret-") + own.name);
        writeFile(target, secret);
        fs::remove(file(own.name));
        fs::create_symlink(target, file(own.name));

        ASSERT_TRUE(startReceiving(tool)) << tool->output() << tool->errors();
        writeRowOf(own);
        EXPECT_TRUE(logNames(*tool, file(own.name), "symbolic link")) << tool->output();
        EXPECT_EQ(stopWithin2s(*tool), 0) << tool->errors();
        EXPECT_EQ(readFile(target), secret);
        EXPECT_TRUE(fs::is_symlink(file(own.name)));
        SQLite::Database history(file("kav-history.sqlite"), SQLite::OPEN_READONLY);
        EXPECT_EQ(
            history.execAndGet("SELECT count(*) FROM entries WHERE body LIKE '%98765%'").getInt(),
            0);
        EXPECT_EQ(
            history.execAndGet("SELECT count(*) FROM files WHERE last_row LIKE '%98765%'").getInt(),
            0);
        fs::remove(file(own.name));
        removeHistory();
        scale.reset();
    }
}

// A FIFO nobody reads in place of data.csv or KAV.csv: the tool does not wait on it, the live
// weight is still served, the log names the file, and SIGTERM ends the tool at once.
TEST_F(OwnFilesTest, AFifoInPlaceOfARowFileIsRefusedAtOnce) {
    for (const OwnFile& own : rowFiles) {
        SCOPED_TRACE(own.name);
        startScale();
        writeSettings(own.loginterval);
        ASSERT_EQ(::mkfifo(file(own.name).c_str(), 0644), 0);
        std::unique_ptr<Process> tool;
        ASSERT_TRUE(startReceiving(tool)) << tool->output() << tool->errors();
        writeRowOf(own);
        EXPECT_TRUE(logNames(*tool, file(own.name), "not a regular file")) << tool->output();
        EXPECT_EQ(status("/api/latest", port), "200");
        EXPECT_EQ(stopWithin2s(*tool), 0) << tool->errors();
        fs::remove(file(own.name));
        removeHistory();
        scale.reset();
    }
}

// A FIFO or a link in place of kav-com.xml: the tool reads no settings from it, says why, runs
// on its defaults, and SIGTERM ends it at once.
TEST_F(OwnFilesTest, AFifoOrALinkInPlaceOfTheSettingsFileIsRefusedAtOnce) {
    const std::string elsewhereSettings = elsewhere.file("kav-com.xml");
    writeFile(elsewhereSettings, "<settings/>");
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* cause;
    } cases[] = {
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "not a regular file"},
        {"a link", [&](const std::string& at) { fs::create_symlink(elsewhereSettings, at); },
         "a symbolic link, not followed"},
    };
    for (const auto& kind : cases) {
        SCOPED_TRACE(kind.name);
        kind.make(file("kav-com.xml"));
        auto tool = start();
        EXPECT_TRUE(eventually([&] {
            return tool->errors().find(std::string("kav-com.xml: cannot be read: ") + kind.cause) !=
                   std::string::npos;
        })) << tool->errors();
        // The feed, wherever the defaults put it, answers: the main thread runs.
        if (eventually([&] { return tool->output().find("serving at") != std::string::npos; },
                       3s)) {
            EXPECT_NE(status("/api/latest", 8112), "000");
        }
        EXPECT_TRUE(tool->running());
        EXPECT_EQ(stopWithin2s(*tool), 0) << tool->errors();
        fs::remove(file("kav-com.xml"));
    }
}

// data.csv saved by an editor without the line end of its last row while the tool runs: the
// tool's next row starts on a line of its own, and the file reads back as whole rows.
TEST_F(OwnFilesTest, ARowAfterALastRowWithoutItsLineEndStartsOnItsOwnLine) {
    startScale();
    writeSettings(1);
    std::unique_ptr<Process> tool;
    ASSERT_TRUE(startReceiving(tool)) << tool->output() << tool->errors();
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 1; })) << tool->output();
    std::string edited = readFile(file("data.csv"));
    edited.resize(edited.rfind("\r\n"));
    writeFile(file("data.csv"), edited);
    const int lines = lineCount(file("data.csv"));
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= lines + 2; }))
        << tool->output();
    EXPECT_EQ(stopWithin2s(*tool), 0) << tool->errors();
    const std::string text = readFile(file("data.csv"));
    EXPECT_TRUE(text.starts_with(edited + "\r\n\"")) << text;
    std::ifstream in(file("data.csv"), std::ios::binary);
    const auto rows = readRows(in);
    ASSERT_GE(rows.size(), 2U);
    for (const Row& row : rows) {
        EXPECT_EQ(row.size(), 5U) << text;
    }
}

}  // namespace
}  // namespace kav::testing
