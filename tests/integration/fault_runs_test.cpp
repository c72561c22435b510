// Fault runs against the simulated scale: a folder that goes away, a disk that fills up, and
// a line that turns bad in several ways. The tool runs on and damages nothing already written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <fstream>

#include "support/live_link_fixture.h"
#include "support/process.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

// Every row of a CSV file is whole: quoted cells, CR LF at the end.
bool wholeRows(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            return false;
        }
        const std::string row = text.substr(start, end - start);
        if (row.empty() || row.front() != '"' || row.back() != '"') {
            return false;
        }
        start = end + 2;
    }
    return true;
}

TEST_F(LiveLinkTest, AFolderThatGoesAwayIsReportedAndLoggingResumesWhenItIsBack) {
    const std::string out = scratch.file("out");
    fs::create_directory(out);
    start({"--rate", "10", "--decimals", "1"}, "9600", 1, out);
    const std::string data = out + "/data.csv";
    ASSERT_TRUE(runUntil([&] { return lineCount(data) >= 2; }));
    press(Element::print);
    ASSERT_TRUE(runUntil([&] { return lineCount(out + "/KAV.csv") == 1; }));

    fs::rename(out, out + ".away");
    writeFile(out, "a file where the folder was");
    ASSERT_TRUE(runUntil([&] { return logged("Error writing logfile"); })) << state.messages;
    press(Element::print);
    ASSERT_TRUE(runUntil([&] { return logged("File-Error"); })) << state.messages;
    EXPECT_TRUE(state.line.isRun);

    fs::remove(out);
    fs::rename(out + ".away", out);
    const std::string before = readFile(data);
    const int rowsBefore = lineCount(data);
    ASSERT_TRUE(runUntil([&] { return lineCount(data) >= rowsBefore + 2; }));
    EXPECT_EQ(readFile(data).substr(0, before.size()), before);
    EXPECT_TRUE(wholeRows(readFile(data)));
    EXPECT_TRUE(wholeRows(readFile(out + "/KAV.csv")));
}

TEST_F(LiveLinkTest, AFullDiskKeepsEveryFileWholeAndTheToolRunning) {
    const std::string disk = scratch.file("disk");
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    }
    // The log file's last page is nearly full and the rest of the disk is taken.
    std::string rows;
    while (rows.size() < 4096 - 120) {
        rows += "\"2024-06-10\";\"06:13:20\";\"01\";\"1.0\";\"0.0\"\r\n";
    }
    writeFile(disk + "/data.csv", rows);
    writeFile(disk + "/filler", std::string(60 * 1024, 'x'));
    {
        std::ofstream more(disk + "/filler2", std::ios::binary);
        more << std::string(64 * 1024, 'x');  // whatever still fits
    }

    start({"--rate", "10", "--decimals", "1"}, "9600", 1, disk);
    ASSERT_TRUE(runUntil([&] { return logged("Error writing logfile"); })) << state.messages;
    const std::string data = readFile(disk + "/data.csv");
    EXPECT_EQ(data.substr(0, rows.size()), rows);
    EXPECT_TRUE(wholeRows(data));
    EXPECT_TRUE(state.line.isRun);

    press(Element::print);
    ASSERT_TRUE(runUntil([&] { return logged("File-Error"); })) << state.messages;
    EXPECT_TRUE(wholeRows(readFile(disk + "/KAV.csv")));

    fs::remove(disk + "/filler");
    const int logged = lineCount(disk + "/data.csv");
    ASSERT_TRUE(runUntil([&] { return lineCount(disk + "/data.csv") > logged; }));
    EXPECT_TRUE(wholeRows(readFile(disk + "/data.csv")));
    window.reset();
    ::umount(disk.c_str());
}

TEST_F(LiveLinkTest, NoiseAWrongSpeedAndSilenceInTurns) {
    start({"--rate", "10"});
    // Noise makes the tool try the other speed, which is wrong: it toggles back by itself.
    scale->say("noise 8");
    ASSERT_TRUE(runUntil([this] { return logged("auto-changing baudrate to: 19200"); }));
    ASSERT_TRUE(runUntil([this] { return logged("auto-changing baudrate to: 9600"); }))
        << state.messages;
    ASSERT_TRUE(runUntil([this] { return state.line.isRun && state.line.timeoutcount < 3; }));
    EXPECT_EQ(state.settings.get("baudrate"), "9600");

    // A short silence blanks the display; the weights come back by themselves.
    scale->say("silence 3");
    ASSERT_TRUE(runUntil([this] { return state.line.timeoutcount >= comtimeoutwarning / 4; }));
    ASSERT_TRUE(runUntil([this] { return state.line.timeoutcount < 3; }, 200));
    EXPECT_TRUE(state.line.isRun);

    // A bad stability digit closes the port, and the operator connects again.
    scale->say("badstability");
    ASSERT_TRUE(runUntil([this] { return !state.line.isRun; })) << state.messages;
    EXPECT_TRUE(logged("COM Timeout: Port closed"));
    press(Element::connect);
    ASSERT_TRUE(runUntil([&] { return state.line.isRun && state.line.timeoutcount < 3; }));

    // A frame of another length is shown as an error and dropped; the weights go on.
    scale->say("badlength");
    const auto dropped = [this] {
        return readFile(scratch.file("debug.txt")).find("receive-string in show-mode >27") !=
               std::string::npos;
    };
    ASSERT_TRUE(runUntil(dropped));
    ASSERT_TRUE(runUntil([this] { return state.line.isRun && state.line.timeoutcount < 3; }));
    EXPECT_TRUE(state.line.isRun);
}

// The operator clicks while the engine works through the line, not between two loop passes.
void clickSoon(const std::function<void()>& click) {
    QTimer::singleShot(20, click);
}

TEST_F(LiveLinkTest, ALineWithoutFrameEndsLeavesDisconnectAndExitToTheOperator) {
    using Clock = std::chrono::steady_clock;
    start({"--rate", "2"});
    // A flood that began while the port held the line for its frame ends would be dropped by
    // the device beyond 4 KB; after a short stretch without a frame end the line is read as it
    // comes, and the flood follows before two frames could hold it again.
    scale->say("babble 300");
    const std::string trace = scratch.file("debug.txt");
    ASSERT_TRUE(runUntil(
        [&] { return readFile(trace).find("dropped at 257") != std::string::npos; }, 1000));
    scale->say("babble 16000000");

    // Each drop is one trace line of the same length for 257 characters of the line.
    const std::string text = readFile(trace);
    const auto drop = text.find("dropped at 257");
    const auto lineLength = text.find('\n', drop) - text.rfind('\n', drop);
    const auto traced = [&] { return static_cast<std::size_t>(fs::file_size(trace)); };
    const long before = residentKb(::getpid());
    ASSERT_GT(before, 0) << "no VmRSS for this process";
    const std::size_t from = traced();
    // 4 MB of the line, about 16,000 drops.
    ASSERT_TRUE(runUntil([&] { return traced() >= from + 16000 * lineLength; }, 100000));
    EXPECT_LT(residentKb(::getpid()) - before, 2048);
    EXPECT_LE(state.line.receivestring.size(), 256u);

    // Passes over a fast line take microseconds: bound them by time, not by count.
    PassEnd end = PassEnd::goOn;
    const auto passUntil = [&](const std::function<bool()>& done) {
        const auto limit = Clock::now() + std::chrono::seconds(3);
        while (!done() && Clock::now() < limit) {
            end = mainLoopPass(*tool, {settingsPath, ""});
        }
        return done();
    };
    clickSoon([this] { press(Element::connect); });
    const auto pressed = Clock::now();
    ASSERT_TRUE(passUntil([this] { return !state.line.isRun; })) << state.messages;
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(1));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(state.line.receivestring.empty());

    press(Element::connect);
    ASSERT_TRUE(passUntil([this] { return state.line.isRun; }));
    ASSERT_TRUE(passUntil([this] { return !state.line.receivestring.empty(); }));
    clickSoon([this] { window->QMainWindow::close(); });
    const auto closed = Clock::now();
    passUntil([&] { return end != PassEnd::goOn; });
    EXPECT_EQ(end, PassEnd::exit);
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace kav::testing
