// The history's place against other programs, with the real binary and the simulated scale:
// another history copied over it in place, a lock held on it, backups beside someone else's
// partial copy or each other, and the modes of what the history writes.
#include <SQLiteCpp/Database.h>
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "history/history_connection.h"
#include "history/history_database.h"
#include "history/history_writer.h"
#include "support/tool_folder_test.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// One GET on the loopback, its whole answer ("" where nobody answers).
std::string get(int port, const std::string& path) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{2, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(socket);
    return answer;
}

unsigned modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class HistoryPlaceTest : public ToolFolderTest {
  protected:
    void startScale() {
        ToolFolderTest::startScale({"--rate", "10", "--decimals", "2"});
        scale->say("load 1234");
    }
    // Runs an action to its end (bounded); its exit code.
    int finish(Process& action) {
        EXPECT_TRUE(eventually([&] { return !action.running(); }, 60s)) << action.errors();
        return action.terminate();
    }
    std::string historyId(const std::string& path) const {
        // The tool may be setting up a new history or checkpointing meanwhile: a reader waits
        // for it as the tool's own readers do, instead of failing on "database is locked".
        SQLite::Database opened(path, SQLite::OPEN_READONLY, 5000);
        return historyIdOf(opened);
    }
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> aside;
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("kav-history.sqlite.bad-") && !name.ends_with("-wal") &&
                !name.ends_with("-shm")) {
                aside.push_back(item.path());
            }
        }
        return aside;
    }
    // The history and every companion, set-aside file and copy beside it: none for others.
    void expectHistoryFilesPrivate() const {
        int seen = 0;
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("kav-history.sqlite") || name.starts_with("copy.sqlite")) {
                ++seen;
                EXPECT_EQ(modeOf(item.path().string()), 0600u) << name;
            }
        }
        EXPECT_GE(seen, 1);
    }
};

// Another history copied over the database under its name (same inode, other contents), while
// the tool is idle and while it logs: noticed within seconds, the other file set aside (its
// bytes untouched where nothing was being written), and a new history with an id of its own
// is what the feed serves from then on; the files are 0600 throughout.
TEST_F(HistoryPlaceTest, AnotherHistoryCopiedOverItInPlaceIsNoticedAndSetAside) {
    struct Case {
        const char* name;
        int loginterval;
    };
    const Case cases[] = {{"idle", 0}, {"logging", 1}};
    const std::string other = file("other.sqlite");
    {
        HistoryWriter writer(other, [](const std::string&) {});
        for (int i = 0; i < 6; ++i) {
            writer.recordLogged({0, "2026-12-14T09:10:37.000+01:00", "1.00", "0.00", "kg", {}});
        }
    }
    const std::string otherId = historyId(other);
    const std::string otherBytes = readFile(other);
    startScale();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            if (item.path().filename().string().starts_with("kav-history") ||
                item.path().filename() == "data.csv" || item.path().filename() == "debug.txt") {
                fs::remove_all(item.path());
            }
        }
        // data.csv with rows of a run before, which the history takes in.
        writeSettings(1);
        {
            auto first = startServing();
            ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 3; })) << trace();
            EXPECT_EQ(first->terminate(), 0);
        }
        writeSettings(c.loginterval);
        auto tool = startServing();
        const std::string before = historyId(database());
        ASSERT_TRUE(eventually([&] {
            return get(port, "/api/records?since=0&limit=1").find(before) != std::string::npos;
        })) << trace();
        if (c.loginterval == 0) {
            // Every page in the file itself: no page of this run's is left to go anywhere.
            SQLite::Database checkpoint(database(), SQLite::OPEN_READWRITE, 5000);
            checkpoint.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const auto inode = fs::status(database()).type() == fs::file_type::regular
                               ? identityOf(database())
                               : std::nullopt;
        fs::copy_file(other, database(), fs::copy_options::overwrite_existing);
        ASSERT_EQ(identityOf(database()), inode) << "copied in place";

        ASSERT_TRUE(eventually(
            [&] {
                return trace().find(
                           "History database gone from its place, a new history "
                           "begins: another file was put in its place") != std::string::npos;
            },
            10s))
            << trace();
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u);
        if (c.loginterval == 0) {
            EXPECT_EQ(readFile(aside.front().string()), otherBytes);
        }
        EXPECT_EQ(historyId(aside.front().string()), otherId);
        std::string now;
        ASSERT_TRUE(eventually([&] {
            now = historyId(database());
            return now != before && now != otherId &&
                   get(port, "/api/records?since=0&limit=1").find(now) != std::string::npos;
        })) << trace();
        EXPECT_EQ(tool->terminate(), 0);
        expectHistoryFilesPrivate();

        // A restart keeps the new history.
        startServing()->terminate();
        EXPECT_EQ(historyId(database()), now);
        for (const fs::path& path : aside) {
            fs::remove(path);
        }
    }
}

// Another program holds the history's write lock for three seconds: the live weight goes on
// as before (the frame's time moves between polls), the entries wait in memory meanwhile.
TEST_F(HistoryPlaceTest, ALockOnTheHistoryCostsTheLiveWeightNothing) {
    startScale();
    writeSettings(1);
    auto tool = startServing();
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 2; })) << trace();
    const std::regex frameTime(R"re("time": "([^"]+)")re");
    const auto frameOf = [&] {
        std::smatch found;
        const std::string answer = get(port, "/api/latest");
        return std::regex_search(answer, found, frameTime) ? found[1].str() : std::string();
    };
    ASSERT_TRUE(eventually([&] { return !frameOf().empty(); })) << trace();

    std::chrono::milliseconds longestStill{0};
    {
        SQLite::Database lock(database(), SQLite::OPEN_READWRITE, 5000);
        lock.exec("BEGIN EXCLUSIVE");
        const auto end = std::chrono::steady_clock::now() + 3s;
        std::string last = frameOf();
        auto changed = std::chrono::steady_clock::now();
        // Polled until the lock has seen a log row (and so a write the lock refused) and its three
        // seconds are over.
        const int rows = lineCount(file("data.csv"));
        while (std::chrono::steady_clock::now() < end || lineCount(file("data.csv")) < rows + 2) {
            const std::string frame = frameOf();
            const auto at = std::chrono::steady_clock::now();
            if (!frame.empty() && frame != last) {
                last = frame;
                changed = at;
            }
            longestStill = std::max(
                longestStill, std::chrono::duration_cast<std::chrono::milliseconds>(at - changed));
            ::usleep(20000);
        }
        lock.exec("COMMIT");
    }
    EXPECT_LT(longestStill.count(), 700) << trace();
    EXPECT_THAT(trace(), HasSubstr("History database not usable, events kept in memory"));
    EXPECT_EQ(tool->terminate(), 0);
}

// A "<copy>.part" someone left is kept, and the backup says why; two backups to one name at
// once: one makes the copy (0600), the other says why it made none.
TEST_F(HistoryPlaceTest, ABackupRemovesOnlyWhatItMadeAndOfTwoAtOnceOneWins) {
    startScale();
    writeSettings(1);
    auto tool = startServing();
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 3; })) << trace();

    writeFile(file("copy.sqlite.part"), "someone else's");
    auto refused = start({"--backup-history", "copy.sqlite"});
    EXPECT_EQ(finish(*refused), 1);
    EXPECT_THAT(refused->errors(), HasSubstr("copy.sqlite.part is there"));
    EXPECT_EQ(readFile(file("copy.sqlite.part")), "someone else's");
    EXPECT_FALSE(fs::exists(file("copy.sqlite")));
    fs::remove(file("copy.sqlite.part"));

    for (int pair = 0; pair < 5; ++pair) {
        SCOPED_TRACE(pair);
        auto one = start({"--backup-history", "copy.sqlite"});
        auto two = start({"--backup-history", "copy.sqlite"});
        const int first = finish(*one);
        const int second = finish(*two);
        EXPECT_EQ(first + second, 1) << one->errors() << two->errors();
        Process& loser = first == 1 ? *one : *two;
        EXPECT_THAT(loser.errors(), HasSubstr("history not copied: "));
        EXPECT_THAT(loser.errors(), ::testing::AnyOf(HasSubstr("copy.sqlite is there already"),
                                                     HasSubstr("copy.sqlite.part is there")));
        ASSERT_TRUE(fs::exists(file("copy.sqlite")));
        EXPECT_EQ(historyId(file("copy.sqlite")), historyId(database()));
        EXPECT_FALSE(fs::exists(file("copy.sqlite.part")));
        expectHistoryFilesPrivate();
        fs::remove(file("copy.sqlite"));
    }
    EXPECT_EQ(tool->terminate(), 0);
}

// The history made by the tool, its companions while it runs, a file set aside and one made
// readable by others before: 0600.
TEST_F(HistoryPlaceTest, TheHistoryAndItsCompanionsAreForTheOperatorOnly) {
    startScale();
    writeSettings(1);
    {
        auto tool = startServing();
        ASSERT_TRUE(eventually([&] {
            return lineCount(file("data.csv")) >= 2 && fs::exists(database() + "-wal") &&
                   fs::exists(database() + "-shm");
        })) << trace();
        expectHistoryFilesPrivate();
        // Garbage over its start: set aside as damaged, a new one begun.
        SQLite::Database(database(), SQLite::OPEN_READWRITE, 5000)
            .exec("PRAGMA wal_checkpoint(TRUNCATE)");
        {
            std::fstream out(database(), std::ios::in | std::ios::out | std::ios::binary);
            out << std::string(64, '\x5a');
        }
        ASSERT_TRUE(eventually(
            [&] {
                return !setAside().empty() && fs::exists(database()) &&
                       fs::exists(database() + "-wal");
            },
            10s))
            << trace();
        expectHistoryFilesPrivate();
        EXPECT_EQ(tool->terminate(), 0);
    }
    ::chmod(database().c_str(), 0644);
    startServing()->terminate();
    expectHistoryFilesPrivate();
}

}  // namespace
}  // namespace kav::testing
