// The history's writer: ids that never repeat, damaged and unusable databases, a full disk, the
// pruner and its days, the catch-up, and readers that serve only what is on the disk.
#include "history/history_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <future>
#include <mutex>

#include "core/tool/clock.h"
#include "core/tool/file_sync.h"
#include "format/entry_json.h"
#include "history/history_connection.h"
#include "history/history_pruner.h"
#include "records/csv_file.h"
#include "settings/extended_values_read.h"
#include "support/harness.h"
#include "support/process.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

LoggedRecord record(int weight) {
    return {0, "2026-12-14T09:10:37.000+01:00", std::to_string(weight), "0", "kg", {}};
}

class HistoryWriterTest : public ::testing::Test {
  protected:
    std::unique_ptr<HistoryWriter> writer() {
        return std::make_unique<HistoryWriter>(
            file, [this](const std::string& line) { reported.push_back(line); },
            [this] { return now; });
    }
    // Every entry of the history (or of a copy of its file): ids and the records' weights.
    std::vector<std::pair<std::uint64_t, std::string>> entries(
        const std::filesystem::path& from = {}) {
        HistoryConnection reader(std::make_shared<HistoryPlace>(from.empty() ? file : from));
        const auto page = reader.after(0, 100000);
        EXPECT_TRUE(page) << reader.problem();
        std::vector<std::pair<std::uint64_t, std::string>> all;
        for (const auto& entry : page ? page->entries : decltype(page->entries){}) {
            const auto at = entry.body.find("\"weight\": ");
            all.emplace_back(entry.id,
                             at == std::string::npos
                                 ? entry.body
                                 : entry.body.substr(at + 10, entry.body.find(',', at) - at - 10));
        }
        return all;
    }
    std::string historyId() {
        HistoryConnection reader(std::make_shared<HistoryPlace>(file));
        const auto page = reader.newest();
        return page ? page->history : std::string();
    }
    std::vector<std::filesystem::path> setAside() const {
        std::vector<std::filesystem::path> found;
        for (const auto& item : std::filesystem::directory_iterator(scratch.path())) {
            if (item.path().filename().string().starts_with("kav-history.sqlite.bad-") &&
                !item.path().string().ends_with("-wal") &&
                !item.path().string().ends_with("-shm")) {
                found.push_back(item.path());
            }
        }
        return found;
    }

    ScratchDir scratch;
    std::filesystem::path file = scratch.path() / "kav-history.sqlite";
    double now = 1797235200.0;
    std::vector<std::string> reported;
};

// Ids are the database's: never given twice, not after a restart, not after pruning.
TEST_F(HistoryWriterTest, IdsNeverRepeat) {
    auto history = writer();
    history->recordLogged(record(1));
    history->journalWritten({"print", {{"a"}}, {}});
    history->readoutSaved({"/data/x.csv", {{"r1"}, {"r2"}}, 0, {}, {}});
    const std::string id = historyId();
    EXPECT_EQ(id.size(), 32u);
    history = writer();  // a restart
    history->recordLogged(record(2));
    EXPECT_EQ(history->newest(), 6u);
    HistoryConnection(history->place()).prune(now + 1);
    EXPECT_THAT(entries(), ElementsAre());
    history = writer();
    history->recordLogged(record(3));
    EXPECT_THAT(entries(), ElementsAre(std::pair<std::uint64_t, std::string>{7, "3"}));
    EXPECT_EQ(historyId(), id);
    EXPECT_THAT(reported, ElementsAre());
}

// A file that is no database (or was cut, or overwritten while the tool ran) is set aside
// with a line naming the cause, and a new history, with a new id, is begun.
TEST_F(HistoryWriterTest, ADamagedFileIsSetAsideAndANewHistoryBegun) {
    struct Case {
        const char* name;
        std::function<void()> damage;  // while the writer runs
        const char* cause;
    };
    const Case cases[] = {
        {"overwritten", [&] { writeFile(file.string(), std::string(8192, 'x')); },
         "the file was cut or overwritten"},
        {"cut", [&] { std::filesystem::resize_file(file, 7); }, "the file was cut or overwritten"},
        {"emptied", [&] { std::filesystem::resize_file(file, 0); },
         "the file was cut or overwritten"},
    };
    for (const Case& c : cases) {
        reported.clear();
        std::filesystem::remove_all(scratch.path());
        std::filesystem::create_directories(scratch.path());
        auto history = writer();
        history->recordLogged(record(1));
        history.reset();  // its pages are in the file now, not only in the log
        history = writer();
        const std::string before = historyId();
        c.damage();
        now += 1;
        history->check();
        history->recordLogged(record(2));
        ASSERT_EQ(setAside().size(), 1u) << c.name;
        EXPECT_THAT(reported, ElementsAre(StartsWith("History database damaged, set aside as "
                                                     "kav-history.sqlite.bad-")))
            << c.name;
        EXPECT_THAT(reported.front(), HasSubstr(c.cause)) << c.name;
        EXPECT_THAT(entries(), ElementsAre(std::pair<std::uint64_t, std::string>{1, "2"}))
            << c.name;
        EXPECT_NE(historyId(), before) << c.name;
    }
    // Found damaged at the start.
    reported.clear();
    std::filesystem::remove_all(scratch.path());
    std::filesystem::create_directories(scratch.path());
    writeFile(file.string(), "this is no database, but it is long enough to have a header");
    auto history = writer();
    history->recordLogged(record(5));
    EXPECT_EQ(setAside().size(), 1u);
    EXPECT_THAT(reported, ElementsAre(HasSubstr("file is not a database")));
    EXPECT_THAT(entries(), ElementsAre(std::pair<std::uint64_t, std::string>{1, "5"}));
}

// A directory where the file should be: said once, the entries wait in memory in order, and
// are written when the database takes them again. Tries come after a pause that grows to a few
// seconds, so a database that hangs on a lock does not hold up every row.
TEST_F(HistoryWriterTest, AnUnusableDatabaseKeepsTheEntriesInMemoryUntilItWorks) {
    std::filesystem::create_directory(file);
    auto history = writer();
    for (int weight = 1; weight <= 3; ++weight) {
        history->recordLogged(record(weight));
    }
    EXPECT_FALSE(history->check());
    EXPECT_EQ(history->pending(), 3u);
    EXPECT_THAT(reported,
                ElementsAre(StartsWith("History database not usable, events kept in memory: ")));
    // Each failed try doubles the pause, up to the longest.
    double pause = HistoryWriter::firstPause;
    for (int attempt = 0; attempt < 5; ++attempt) {
        now += pause;
        EXPECT_FALSE(history->check());
        pause = std::min(pause * 2, HistoryWriter::longestPause);
    }
    std::filesystem::remove(file);
    now += pause - 0.1;
    EXPECT_FALSE(history->check());
    EXPECT_EQ(history->pending(), 3u);
    now += 0.1;
    EXPECT_TRUE(history->check());
    EXPECT_EQ(reported.size(), 1u);  // it may fail again at once: said after a quiet while
    now += HistoryWriter::quietAfterFailure;
    history->recordLogged(record(4));
    EXPECT_EQ(history->pending(), 0u);
    EXPECT_THAT(entries(), ElementsAre(std::pair<std::uint64_t, std::string>{1, "1"},
                                       std::pair<std::uint64_t, std::string>{2, "2"},
                                       std::pair<std::uint64_t, std::string>{3, "3"},
                                       std::pair<std::uint64_t, std::string>{4, "4"}));
    EXPECT_EQ(reported.back(), "History database works again");
    EXPECT_EQ(reported.size(), 2u);
}

// A full disk, made by the file-size limit: the writes that fail wait in memory, nothing is
// lost or written twice, and the writer goes on where it stopped once there is room.
TEST_F(HistoryWriterTest, AFullDiskLosesNothing) {
    auto history = writer();
    history->recordLogged(record(0));
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit full{256 * 1024, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    int weight = 1;
    const std::string padding(2000, 'p');
    // Closing after a failure checkpoints the log and may free room for a while: the disk is
    // full once the file itself has reached the limit.
    for (; weight < 5000 && history->pending() < 10; ++weight) {
        history->readoutSaved({padding, {{std::to_string(weight)}}, 0, {}, {}});
    }
    const std::size_t waiting = history->pending();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_GT(waiting, 0u);
    now += HistoryWriter::longestPause;
    ASSERT_TRUE(history->check());
    now += HistoryWriter::quietAfterFailure;
    history->recordLogged(record(-1));
    EXPECT_THAT(reported,
                ElementsAre(HasSubstr("events kept in memory"), "History database works again"));
    // Every read-out once, in order: ids follow each other without a gap.
    const auto all = entries();
    ASSERT_EQ(all.size(), 2u + 2u * static_cast<std::size_t>(weight - 1));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, i + 1);
    }
    EXPECT_THAT(all[all.size() - 2].second, HasSubstr(padding));
}

TEST(HistoryKeepingTest, KeepDaysFromTheExtendedSection) {
    struct Case {
        const char* text;  // nullptr: no element
        int days;
        bool problem;
    };
    const Case cases[] = {
        {nullptr, 400, false}, {"30", 30, false},          {"1", 1, false},
        {"0", 400, true},      {"-5", 400, true},          {"", 400, true},
        {"1e3", 400, true},    {"forever", 400, true},     {"100001", 400, true},
        {" 30", 400, true},    {"99999999999", 400, true},
    };
    for (const Case& c : cases) {
        ExtendedSettings extended;
        if (c.text != nullptr) {
            setElementText(extended, {"history", "keepdays"}, c.text);
        }
        const HistoryKeeping keeping = readHistoryKeeping(extended);
        EXPECT_EQ(keeping.keepdays, c.days) << (c.text ? c.text : "-");
        EXPECT_EQ(!keeping.problems.empty(), c.problem) << (c.text ? c.text : "-");
    }
}

// Entries older than the kept days go, on the pruner's own thread, at its start.
TEST_F(HistoryWriterTest, ThePrunerKeepsTheDaysItIsTold) {
    auto history = writer();
    history->recordLogged(record(1));
    now += 86400 * 3;
    history->recordLogged(record(2));
    now += 86400;
    HistoryPruner pruner(history->place(), 2, [this] { return now; });
    pruner.start();
    ASSERT_TRUE(eventually([&] { return pruner.rounds() > 0; }));
    EXPECT_THAT(entries(), ElementsAre(std::pair<std::uint64_t, std::string>{2, "2"}));
    EXPECT_THAT(pruner.takeNotes(), ElementsAre("History: 1 entries older than 2 days pruned"));
    pruner.stop();
}

// Pruning goes in short batches to the end of what is due, whatever its size.
TEST_F(HistoryWriterTest, ThePrunerTakesAllThatIsDueBatchByBatch) {
    auto history = writer();
    std::vector<HistoryEntry> old;
    for (int i = 0; i < 1201; ++i) {
        old.push_back(entryOf(record(i), now));
    }
    ASSERT_TRUE(history->append(std::move(old)));
    now += 86400 * 3;
    history->recordLogged(record(2000));
    HistoryPruner pruner(history->place(), 2, [this] { return now; });
    pruner.start();
    ASSERT_TRUE(eventually([&] { return pruner.rounds() > 0; }));
    EXPECT_THAT(entries(), ElementsAre(std::pair<std::uint64_t, std::string>{1202, "2000"}));
    EXPECT_THAT(pruner.takeNotes(), ElementsAre("History: 1201 entries older than 2 days pruned"));
    pruner.stop();
}

// A record is kept as its values, not as text, and reads back as the bytes it had as text; a
// history from before, whose records are text, gets the columns and reads as it did.
TEST_F(HistoryWriterTest, RecordsKeptInColumnsReadAsTheyWereWritten) {
    const LoggedRecord logged{0, "2026-12-14T09:10:37.120+01:00", "-12.50", "1.00", "lb", {}};
    {
        SQLite::Database before(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        before.exec(
            "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "INSERT INTO meta VALUES('history', 'before');"
            "CREATE TABLE entries(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, "
            "at REAL NOT NULL, body TEXT NOT NULL, topic TEXT);"
            "CREATE INDEX entries_at ON entries(at);");
        SQLite::Statement insert(before, "INSERT INTO entries(kind, at, body) VALUES(1, 0, ?)");
        insert.bind(1, recordBody(logged));
        insert.exec();
    }
    writer()->recordLogged(logged);

    HistoryConnection reader(std::make_shared<HistoryPlace>(file));
    const auto page = reader.after(0, 10);
    ASSERT_TRUE(page) << reader.problem();
    ASSERT_EQ(page->entries.size(), 2u);
    EXPECT_EQ(page->entries[0].body, recordBody(logged));
    EXPECT_EQ(page->entries[1].body, recordBody(logged));
    SQLite::Database stored(file.string());
    EXPECT_EQ(stored
                  .execAndGet("SELECT body || '|' || time || '|' || unit FROM entries "
                              "WHERE id = 2")
                  .getString(),
              "|2026-12-14T09:10:37.120+01:00|lb");
}

// The pruner sleeps until entries are written, then checkpoints them: a power cut loses only
// what came since the last checkpoint.
TEST_F(HistoryWriterTest, WrittenEntriesWakeThePrunerForACheckpoint) {
    auto history = writer();
    HistoryPruner pruner(history->place(), defaultKeepDays);
    pruner.start();
    ASSERT_TRUE(eventually([&] { return pruner.rounds() == 1; }));
    history->recordLogged(record(1));
    pruner.historyWritten();
    ASSERT_TRUE(eventually([&] { return pruner.rounds() == 2; }));
    // The database file alone, without its write-ahead log, holds the entry only once the
    // checkpoint moved it there.
    const std::filesystem::path copy = scratch.file("checkpointed.sqlite");
    std::filesystem::copy_file(file, copy);
    EXPECT_THAT(entries(copy), ElementsAre(std::pair<std::uint64_t, std::string>{1, "1"}));
    pruner.stop();
}

// A history kept before it followed its files takes in no read-out that was there already, even
// one newer than its newest entry; after that, a read-out a crash kept from it is taken in.
TEST_F(HistoryWriterTest, AHistoryTakesInOnlyTheReadOutsSavedSinceItFollowsItsFiles) {
    const std::string folder = scratch.path().string();
    const auto start = [&](bool following) {
        HistoryWriter::Sources sources;
        if (following) {
            sources = [folder] { return HistorySources{folder, folder, "kg"}; };
        }
        return std::make_unique<HistoryWriter>(
            file, [this](const std::string& line) { reported.push_back(line); },
            [] { return SystemClock().now(); }, sources);
    };
    // As before: a read-out and its entry, the file saved a moment after the entry.
    start(false)->readoutSaved({folder + "/2024-06-10-06-13-20.csv", {{"r1"}}, 0, {}, {}});
    const FileMark old = saveRows(folder, "2024-06-10-06-13-20", "", {{"r1"}});
    const std::filesystem::path oldFile = old.file;
    std::filesystem::last_write_time(oldFile, std::filesystem::last_write_time(oldFile) - 10s);
    start(true);
    start(true);
    EXPECT_EQ(entries().size(), 2u);  // the row and its summary, not again

    // Killed between a read-out's file and its entry, and between the first row of a new
    // KAV.csv (a Total block) and its entry: the next start takes them in.
    saveRows(folder, "2024-06-10-06-13-22", "", {{"r2"}, {"r3"}});
    appendRows(folder, "KAV.csv", {{"2024-06-10", "06:13:23", "01", "3.0"}, {"", "", "1", "1.0"}});
    start(true);
    EXPECT_EQ(entries().size(), 6u);
    EXPECT_THAT(entries(),
                ::testing::Contains(::testing::Pair(
                    ::testing::_, HasSubstr("\"kind\": \"total\", \"rows\": [[\"2024-06-10\""))));
    EXPECT_THAT(reported, ::testing::Contains(HasSubstr("read-outs taken into the history: 1")));
}

}  // namespace
}  // namespace kav::testing

namespace kav::testing {
namespace {

// Readers of this process serve an entry only once the disk thread has synced it, and a sync
// the disk refuses holds the entries back, said once, until a later one goes through: a client
// is never given an id that a power cut could hand to another record.
TEST_F(HistoryWriterTest, ReadersServeOnlyWhatIsOnTheDisk) {
    DiskWork disk;
    disk.start();
    HistoryWriter history(
        file, [this](const std::string& line) { reported.push_back(line); }, [this] { return now; },
        {}, &disk);
    int told = 0;
    history.setOnDurable([&told] { ++told; });
    HistoryConnection reader(history.place());
    const auto servedUpTo = [&reader] {
        const auto page = reader.after(0, 100);
        return page ? page->newest : 0;
    };

    disk.finish();
    const int toldBefore = told;
    history.recordLogged(record(1));
    EXPECT_EQ(servedUpTo(), 0u);
    disk.finish();
    EXPECT_EQ(servedUpTo(), 1u);
    EXPECT_GT(told, toldBefore);

    refuseSyncs(1, EIO);
    history.recordLogged(record(2));
    disk.finish();
    EXPECT_EQ(servedUpTo(), 1u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], StartsWith("History database not on the disk, entries held back:"));

    history.check();
    disk.finish();
    EXPECT_EQ(servedUpTo(), 2u);
    EXPECT_THAT(reported.back(), "History database works again");
}

// A database begun anew while a row is in data.csv whose entry the disk thread has not handed
// back yet: the catch-up waits for it, so the row is in the new history once, not twice.
TEST_F(HistoryWriterTest, ACatchUpNeverTakesInARowWhoseEntryIsOnItsWay) {
    const std::string folder = scratch.path().string();
    DiskWork disk;
    disk.start();
    HistoryWriter history(
        file, [this](const std::string& line) { reported.push_back(line); }, [this] { return now; },
        [folder] {
            return HistorySources{folder, folder, "kg"};
        },
        &disk);
    const auto logRow = [&](int weight) {
        // As the datalogger does: the row on the disk thread, the entry when it comes back.
        auto mark = std::make_shared<FileMark>();
        disk.run(
            [mark, folder, weight] {
                *mark = appendRows(folder, "data.csv",
                                   {{"2026-12-14", "09:10:37", "01", std::to_string(weight), "0"}});
            },
            [&history, mark, weight](std::exception_ptr) {
                LoggedRecord logged = record(weight);
                logged.time = "2026-12-14T09:10:37.000+01:00";
                logged.mark = *mark;
                history.recordLogged(logged);
            });
    };
    logRow(1);
    disk.finish();
    // Row 2 is in the file, and the disk thread holds its entry back behind a closed gate.
    logRow(2);
    std::mutex gate;
    std::unique_lock closed(gate);
    std::promise<void> rowWritten;
    disk.run(
        [&gate, &rowWritten] {
            rowWritten.set_value();
            std::lock_guard wait(gate);
        },
        {});
    rowWritten.get_future().wait();
    std::filesystem::remove(file);
    history.check();
    closed.unlock();
    disk.finish();
    history.check();
    disk.finish();
    std::vector<std::string> weights;
    for (const auto& [id, weight] : entries()) {
        weights.push_back(weight);
    }
    EXPECT_THAT(weights, ElementsAre("1", "2"));
}

}  // namespace
}  // namespace kav::testing
