// The real kav-setup binary with -debug in a scratch folder, against kav-scale-sim: what it
// does is read from its debug trace, its CSV files, its standard output and its HTTP feed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <sstream>

#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;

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

int lineCount(const std::string& path) {
    const std::string text = readFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class BinaryTest : public ::testing::Test {
  protected:
    void startTool(const std::string& baudrate, int loginterval) {
        writeFile(scratch.file("kav-com.xml"),
                  settingsFor(scale->link() + " - simulated scale", scratch.path().string(),
                              baudrate, loginterval));
        tool = std::make_unique<Process>(std::vector<std::string>{KAV_SETUP_BINARY, "-debug"},
                                         scratch.path().string(),
                                         std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    }
    std::string trace() const { return readFile(scratch.file("debug.txt")); }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    std::size_t occurrences(const std::string& text) const {
        const std::string all = trace();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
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
    std::string fetch() {
        Process curl({"/usr/bin/curl", "-s", "http://127.0.0.1:8112/"}, scratch.path().string());
        eventually([&] { return !curl.running(); });
        return curl.output();
    }

    ScratchDir scratch;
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
    ASSERT_TRUE(eventually([&] { return lineCount(scratch.file("KAV.csv")) == 1; }));
    pressKey("add");
    pressKey("add");
    pressKey("total");
    ASSERT_TRUE(eventually([&] { return lineCount(scratch.file("KAV.csv")) == 4; }))
        << readFile(scratch.file("KAV.csv"));
    EXPECT_THAT(readFile(scratch.file("KAV.csv")), HasSubstr("\"\";\"\";\"2\";\""));

    // The datalogger and the feed grow together, one entry a second.
    ASSERT_TRUE(eventually([&] { return lineCount(scratch.file("data.csv")) >= 2; }));
    const int logged = lineCount(scratch.file("data.csv"));
    ASSERT_TRUE(eventually([&] { return lineCount(scratch.file("data.csv")) >= logged + 2; }));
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

TEST_F(BinaryTest, ALineWithoutFrameEndsKeepsMemoryAndTraceFlat) {
    scale = std::make_unique<SimulatedScale>(scratch.path().string(),
                                             std::vector<std::string>{"--rate", "10"});
    startTool("9600", 0);
    ASSERT_TRUE(eventually([&] { return traced("Weight: "); })) << trace();
    scale->say("babble 16000000");
    ASSERT_TRUE(eventually([&] { return traced("dropped at 257"); })) << trace();

    // Each drop is one trace line of the same length for 257 characters of the line.
    const std::string debugFile = scratch.file("debug.txt");
    const std::string text = trace();
    const auto drop = text.find("dropped at 257");
    const auto lineLength = text.find('\n', drop) - text.rfind('\n', drop);
    const auto size = [&] {
        return static_cast<std::size_t>(std::filesystem::file_size(debugFile));
    };
    const long before = residentKb(tool->pid());
    const std::size_t from = size();
    // 4 MB of the line, about 16,000 drops.
    ASSERT_TRUE(
        eventually([&] { return size() >= from + 16000 * lineLength; }, std::chrono::seconds(60)));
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
