// Fault runs of the history against the files it mirrors, with the real binary and the simulated
// scale: kills at the moments files are written, a database locked, deleted, replaced, cut or
// damaged under the running tool, and a file-size limit. After each, the history holds every
// row data.csv, KAV.csv and the read-outs hold, in order and once.
#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "history/history_connection.h"
#include "history/history_database.h"
#include "history/history_writer.h"
#include "records/csv_file.h"
#include "support/tool_folder_test.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::regex readoutName(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-rescued)?(-\d+)?\.csv)");

// Kills a process the moment a file in a folder is created, written or renamed, as inotify
// tells it: the kill lands right after the write the test waits for.
class KillOnWrite {
  public:
    KillOnWrite(const std::string& folder, std::uint32_t events)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(descriptor_, folder.c_str(), events);
    }
    ~KillOnWrite() { ::close(descriptor_); }
    KillOnWrite(const KillOnWrite&) = delete;
    KillOnWrite& operator=(const KillOnWrite&) = delete;

    // Waits (at most `limit`) for an event on a name `wanted` accepts, then kills the process.
    // Its output is collected meanwhile, so it never waits on a full pipe.
    bool killWhen(Process& process, const std::function<bool(const std::string&)>& wanted,
                  std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            process.errors();
            pollfd ready{descriptor_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && wanted(event->name)) {
                    ::kill(process.pid(), SIGKILL);
                    return true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

  private:
    int descriptor_;
};

class HistoryFaultTest : public ToolFolderTest {
  protected:
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }

    std::vector<HistoryConnection::Entry> entries(const std::string& path) const {
        HistoryConnection connection(std::make_shared<HistoryPlace>(path));
        const auto page = connection.after(0, 10000000);
        EXPECT_TRUE(page) << connection.problem();
        return page ? page->entries : std::vector<HistoryConnection::Entry>{};
    }
    std::string historyId(const std::string& path) const {
        SQLite::Database database(path, SQLite::OPEN_READONLY);
        return historyIdOf(database);
    }

    // Each data.csv row as "<date>T<time> <weight>", the form a record entry also gives.
    std::vector<std::string> loggedRows() const {
        std::ifstream in(file("data.csv"), std::ios::binary);
        std::vector<std::string> rows;
        for (const Row& row : readRows(in)) {
            rows.push_back(row.at(0) + "T" + row.at(1) + " " + row.at(3));
        }
        return rows;
    }
    static std::vector<std::string> recordsOf(const std::vector<HistoryConnection::Entry>& all) {
        static const std::regex record(R"(\{"time": "([^.]+)\.\d+[^"]*", "weight": ([-0-9.]+),)");
        std::vector<std::string> records;
        for (const auto& entry : all) {
            std::smatch found;
            if (entry.kind == EntryKind::record && std::regex_search(entry.body, found, record)) {
                records.push_back(found[1].str() + " " + found[2].str());
            }
        }
        return records;
    }

    // Every row of data.csv, every Print and Total of KAV.csv and every read-out file is in the
    // history, in the files' order and once; ids follow each other.
    void expectHistoryHoldsTheFiles() {
        const auto all = entries(database());
        ASSERT_FALSE(all.empty());
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(all[i].id, all.front().id + i);
        }
        EXPECT_EQ(recordsOf(all), loggedRows());

        std::ifstream journal(file("KAV.csv"), std::ios::binary);
        const auto journalRows = readRows(journal);
        const auto journalEntries = std::count_if(all.begin(), all.end(), [](const auto& entry) {
            return entry.kind == EntryKind::journal;
        });
        EXPECT_EQ(journalEntries,
                  std::count_if(journalRows.begin(), journalRows.end(),
                                [](const Row& row) { return !row.empty() && !row[0].empty(); }));

        std::size_t readoutRows = 0;
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            const std::string name = item.path().filename().string();
            if (!std::regex_match(name, readoutName)) {
                continue;
            }
            const int rows = lineCount(item.path().string());
            readoutRows += static_cast<std::size_t>(rows);
            const std::string summary = "{\"file\": \"" + item.path().string() +
                                        "\", \"records\": " + std::to_string(rows) + ",";
            EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                    [&](const auto& entry) {
                                        return entry.kind == EntryKind::readoutSummary &&
                                               entry.body.starts_with(summary);
                                    }),
                      1)
                << name;
        }
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      all.begin(), all.end(),
                      [](const auto& entry) { return entry.kind == EntryKind::readoutRow; })),
                  readoutRows);
    }
};

// Holds the history's write lock, as another program writing to it would.
struct LockedHistory {
    explicit LockedHistory(const std::string& path) : database(path, SQLite::OPEN_READWRITE, 5000) {
        database.exec("BEGIN EXCLUSIVE");
    }
    ~LockedHistory() { database.exec("COMMIT"); }
    SQLite::Database database;
};

// A kill right after a row of data.csv or KAV.csv, also while the history's lock is held by
// another program (the entry waits in memory then): the next start takes the row in.
TEST_F(HistoryFaultTest, KilledRightAfterAFileRowTheNextStartTakesTheRowIn) {
    startScale({"--rate", "10", "--decimals", "2"});
    scale->say("load 1234");
    writeSettings(1);
    struct Moment {
        const char* name;
        const char* file;
        bool locked;
        const char* key;  // the scale's key that writes the row, none for the datalogger's
    };
    const Moment moments[] = {
        {"right after a data.csv row", "data.csv", false, nullptr},
        {"right after a Print row", "KAV.csv", false, "print"},
        {"right after a data.csv row, the history locked", "data.csv", true, nullptr},
        {"right after a Print row, the history locked", "KAV.csv", true, "print"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(moment.name);
            auto tool = start();
            ASSERT_TRUE(eventually([&] {
                return fs::exists(database()) &&
                       tool->output().find("Receiving from Scale") != std::string::npos;
            })) << trace();
            std::optional<LockedHistory> lock;
            if (moment.locked) {
                lock.emplace(database());
            }
            KillOnWrite watch(home(), IN_MODIFY | IN_CREATE);
            if (moment.key != nullptr) {
                scale->say(moment.key);
            }
            ASSERT_TRUE(watch.killWhen(
                *tool, [&](const std::string& name) { return name == moment.file; }));
            EXPECT_EQ(tool->endWith(SIGKILL, 5000ms), -SIGKILL);
        }
    }
    startAndStop();
    expectHistoryHoldsTheFiles();
}

// A kill as a read-out's file is created, and as it gets its name: no file is left cut under a
// read-out's name, a file cut by the kill gets the rescued name, and every read-out file is in
// the history after the next start.
TEST_F(HistoryFaultTest, KilledWhileAReadOutIsSavedNoFileIsLeftCutUnderItsName) {
    startScale({"--rate", "10", "--records", "10000"});
    writeSettings(0);
    const std::uint32_t moments[] = {IN_CREATE, IN_CREATE | IN_MOVED_TO};
    for (const std::uint32_t moment : moments) {
        auto action = start({"--read-out"});
        KillOnWrite watch(home(), moment);
        ASSERT_TRUE(watch.killWhen(
            *action,
            [&](const std::string& name) {
                const bool named = std::regex_match(name, readoutName);
                return moment == IN_CREATE ? named || name.ends_with(".part") : named;
            },
            60s))
            << action->errors();
        action->endWith(SIGKILL, 5000ms);
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            const std::string name = item.path().filename().string();
            if (std::regex_match(name, readoutName)) {
                // One record in five is malformed: 8000 rows, each whole.
                // A rescued one holds the whole rows of a file the kill cut.
                const std::string text = readFile(item.path().string());
                if (name.find("-rescued") == std::string::npos) {
                    EXPECT_EQ(lineCount(item.path().string()), 8000) << name;
                }
                EXPECT_TRUE(text.ends_with("\r\n")) << name;
            }
        }
    }
    startAndStop();
    for (const auto& item : fs::directory_iterator(scratch.path())) {
        EXPECT_FALSE(item.path().string().ends_with(".part")) << item.path();
    }
    expectHistoryHoldsTheFiles();
}

// Another program holds the history's lock for three seconds: said once, the entries wait in
// memory and are written when the lock goes; a stop while it is held counts what waits, and
// the next start takes it in from the files.
TEST_F(HistoryFaultTest, ALockedHistoryIsWrittenWhenTheLockGoesAndCountedAtAStop) {
    startScale({"--rate", "10", "--decimals", "2"});
    scale->say("load 1234");
    writeSettings(1);
    auto tool = start();
    ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 2; })) << trace();
    {
        LockedHistory lock(database());
        const int rows = lineCount(file("data.csv"));
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= rows + 3; }));
    }
    ASSERT_TRUE(eventually([&] {
        return recordsOf(entries(database())).size() == loggedRows().size() &&
               lineCount(file("data.csv")) >= 7;
    })) << tool->output()
        << recordsOf(entries(database())).size() << " of " << loggedRows().size();
    const std::string notUsable = "History database not usable, events kept in memory";
    EXPECT_EQ(trace().find(notUsable), trace().rfind(notUsable)) << trace();

    {
        LockedHistory lock(database());
        const int rows = lineCount(file("data.csv"));
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= rows + 2; }));
        EXPECT_EQ(tool->terminate(), 0);
    }
    EXPECT_THAT(
        tool->output(),
        HasSubstr(" history entries not written: the next start takes them from the files"));
    startAndStop();
    expectHistoryHoldsTheFiles();
}

// The database deleted (a directory made in its place), replaced by another history, cut, or
// overwritten inside while the tool runs: noticed within seconds, set aside with its -wal and
// -shm, and a new history with a new id holds the rows from the last look on. The other
// history put in its place is kept aside untouched, even when the tool is killed then.
TEST_F(HistoryFaultTest, ADatabaseDeletedReplacedCutOrDamagedWhileRunningIsNoticed) {
    enum class Fault { deleted, replaced, cut, damaged };
    const std::pair<Fault, const char*> faults[] = {
        {Fault::deleted, "History database gone from its place"},
        {Fault::replaced, "History database gone from its place"},
        {Fault::cut, "History database damaged, set aside as"},
        {Fault::damaged, "History database damaged, set aside as"},
    };
    // Another history with six entries of its own.
    const std::string other = file("other.sqlite");
    {
        HistoryWriter writer(other, [](const std::string&) {});
        for (int i = 0; i < 6; ++i) {
            writer.recordLogged({0, "2026-12-14T09:10:37.000+01:00", "1.00", "0.00", "kg", {}});
        }
    }
    const std::string otherId = historyId(other);
    startScale({"--rate", "10", "--decimals", "2"});
    scale->say("load 1234");
    writeSettings(1);
    for (const auto& [fault, said] : faults) {
        SCOPED_TRACE(said);
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            if (item.path().filename().string().starts_with("kav-history") ||
                item.path().filename() == "data.csv") {
                fs::remove_all(item.path());
            }
        }
        auto tool = start();
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 3; })) << trace();
        const std::string before = historyId(database());
        if (fault == Fault::cut || fault == Fault::damaged) {
            // Every page in the file itself, so a cut or garbage there is what readers meet.
            SQLite::Database checkpoint(database(), SQLite::OPEN_READWRITE, 5000);
            checkpoint.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        switch (fault) {
            case Fault::deleted:
                fs::remove(database());
                fs::create_directory(database());
                break;
            case Fault::replaced:
                fs::copy_file(other, file("other-copy.sqlite"),
                              fs::copy_options::overwrite_existing);
                fs::rename(file("other-copy.sqlite"), database());
                break;
            case Fault::cut:
                fs::resize_file(database(), 4096);
                break;
            case Fault::damaged: {
                // Garbage over pages 2 to 4; a reader meets it.
                std::fstream out(database(), std::ios::in | std::ios::out | std::ios::binary);
                out.seekp(4096);
                out << std::string(3 * 4096, '\x5a');
                break;
            }
        }
        const int rowsAtFault = lineCount(file("data.csv"));
        ASSERT_TRUE(eventually(
            [&] {
                if (fault == Fault::damaged) {
                    fetch("/api/records?since=0&limit=1000");
                }
                return trace().find(said) != std::string::npos;
            },
            10s))
            << trace();
        if (fault == Fault::deleted) {
            fs::remove(database());
        }
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= rowsAtFault + 3; }));
        if (fault == Fault::replaced) {
            ::kill(tool->pid(), SIGKILL);
        }
        tool->terminate();
        startAndStop();

        // A new history, and every row since the fault in it.
        EXPECT_NE(historyId(database()), before);
        const auto records = recordsOf(entries(database()));
        const auto rows = loggedRows();
        ASSERT_GE(records.size(), rows.size() - static_cast<std::size_t>(rowsAtFault));
        EXPECT_TRUE(std::equal(records.rbegin(), records.rend(), rows.rbegin()));
        std::vector<fs::path> aside;
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            if (item.path().filename().string().starts_with("kav-history.sqlite.bad-") &&
                !item.path().string().ends_with("-wal") &&
                !item.path().string().ends_with("-shm")) {
                aside.push_back(item.path());
            }
        }
        if (fault == Fault::replaced) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(historyId(aside.front().string()), otherId);
            EXPECT_EQ(entries(aside.front().string()).size(), 6u);
        }
        if (fault == Fault::cut || fault == Fault::damaged) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(fs::exists(aside.front().string() + "-wal")) << aside.front();
        }
        for (const fs::path& path : aside) {
            fs::remove(path);
            fs::remove(path.string() + "-wal");
            fs::remove(path.string() + "-shm");
        }
    }
}

// A file-size limit below data.csv's size: the row is refused as by a full disk and the tool
// runs on (a SIGXFSZ ended it, its port lock left behind).
TEST_F(HistoryFaultTest, AFileSizeLimitIsAFullDiskNotAnEnd) {
    startScale({"--rate", "10", "--decimals", "2"});
    writeSettings(1);
    std::string rows;
    while (rows.size() < 80 * 1024) {
        rows += "\"2024-06-10\";\"06:13:20\";\"01\";\"1.00\";\"0.00\"\r\n";
    }
    writeFile(file("data.csv"), rows);
    Process tool(
        {"/usr/bin/prlimit", "--fsize=65536", "--", KAV_SETUP_BINARY, "-debug", "--headless"},
        home(), noDisplay);
    ASSERT_TRUE(eventually([&] {
        return tool.output().find("Error writing logfile") != std::string::npos;
    })) << tool.errors();
    EXPECT_THAT(tool.output(), HasSubstr("File too large"));
    EXPECT_TRUE(tool.running());
    EXPECT_EQ(tool.terminate(), 0) << tool.errors();
    EXPECT_EQ(readFile(file("data.csv")), rows);
}

}  // namespace
}  // namespace kav::testing
