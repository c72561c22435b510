// The history's one writer, on the main thread: a database that fails never stops the tool.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tool/disk_work.h"
#include "core/tool/tool_events.h"
#include "history/history_catch_up.h"
#include "history/history_database.h"
#include "history/history_entry.h"

namespace kav {

// The history's one writer, on the main thread: each entry is committed once its file row is on
// the disk, with the file's mark. Commits do not wait for the disk: the disk thread syncs them,
// and only then may readers serve them (HistoryPlace::setDurable) and `onDurable` is told. A
// database that cannot be opened or written never stops the tool: the entries wait in memory, in
// order, and are tried again after a growing pause; each opening compares the files with their
// marks and takes in what a crash left out. A database that is damaged, deleted or replaced while
// the tool runs is set aside and a new one begun. `report` gets the operator's lines about it.
class HistoryWriter final : public HistoryLog {
  public:
    using Report = std::function<void(const std::string&)>;
    using Sources = std::function<HistorySources()>;
    // Seconds without a failure before the operator is told that the database works again.
    static constexpr double quietAfterFailure = 60;
    // The pauses between tries of a database that failed: from the first to the longest.
    static constexpr double firstPause = 0.5;
    static constexpr double longestPause = 4;
    // Seconds a lock held elsewhere may last before the operator is told: longer than a pruning
    // batch, shorter than the first two pauses between tries, so a lock of 2 s or more is said.
    static constexpr double quietBusy = 1;
    // More entries than a second brings, with a read-out of the scale's whole memory.
    static constexpr std::size_t unverifiedLimit = 100000;

    // Without `sources` the files are not compared (a test's writer, a tool without folder).
    // Without `disk` (a test's writer, a benchmark's) each commit counts as on the disk at once.
    HistoryWriter(std::filesystem::path file, Report report, std::function<double()> now = {},
                  Sources sources = {}, DiskWork* disk = nullptr);
    // A last try for what waits; what still cannot be written is counted in the log.
    ~HistoryWriter() override;
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void recordLogged(const LoggedRecord& record) override;
    void journalWritten(const JournalEntry& entry) override;
    void readoutSaved(const ReadoutSaved& readout) override;
    // Entries as they are (an older run's MQTT queue), committed together now, or not kept at
    // all: the caller still has them and tries again later. False when not committed.
    bool append(std::vector<HistoryEntry> entries);

    // Looks at the file (damaged, deleted, replaced) and writes what waits in memory once its
    // pause is over; true when entries were committed. Called every second on the main thread.
    bool check();
    std::size_t pending() const { return pending_.size(); }
    // Whether entries reach the disk now: the database takes them and their syncs succeed.
    bool writing() const { return started_ && !failing_ && !syncFailing_ && pending_.empty(); }
    // The newest id given, 0 before the first or without a database.
    std::uint64_t newest();
    std::shared_ptr<const HistoryPlace> place() const { return place_; }
    // Told on the main thread when more entries are on the disk, so readers have news.
    void setOnDurable(std::function<void()> onDurable) { onDurable_ = std::move(onDurable); }

  private:
    // Has what was committed synced by the disk thread (one sync at a time; commits meanwhile
    // ride on the next one).
    void syncCommitted();
    // The database's files and folder on the disk now, on this thread (at start).
    void syncHere();
    void write(std::vector<HistoryEntry> entries);
    // Writes what waits (and, after an opening, what the files hold beyond their marks);
    // false when the database failed. `now` ignores the pause.
    bool flush(bool now = false);
    void commit(const std::vector<HistoryEntry>& entries, const std::vector<FileMark>& marks);
    // Moves committed entries into `unverified_`.
    void keepUnverified(std::vector<HistoryEntry>& entries);
    // Runs `work` on the database, opened if need be. A failure closes it; a damaged file is
    // set aside and `work` tried once more on a new one; any other failure is said once. True
    // when `work` ran to its end.
    bool onDatabase(const std::function<void()>& work);
    void open();
    void close();
    // The open database is no longer the one at the path, or is damaged: a new one begins,
    // which gets what was committed since the last look found the old one sound.
    void damaged(const std::string& why);
    // `inPlace`: another file was copied over this one, under its name.
    void lost(const std::string& why, bool inPlace = false);
    // Whether the file at the open database's place now holds another history.
    bool replacedInPlace();
    void beginAnew();
    void failed(const SQLite::Exception& failure);
    double now() const;

    std::shared_ptr<HistoryPlace> place_;
    Report report_;
    std::function<double()> now_;
    Sources sources_;
    std::unique_ptr<SQLite::Database> database_;
    std::unique_ptr<SQLite::Statement> insert_;
    std::unique_ptr<SQLite::Statement> keepMark_;
    // The files the open database was opened as, to tell them from others put in their place.
    std::optional<FileIdentity> opened_;
    std::optional<FileIdentity> openedWal_;
    // The history id the open database had, and the stamp its file had on the disk then.
    std::string openedId_;
    std::int32_t openedFileStamp_ = 0;
    std::vector<HistoryEntry> pending_;
    // Committed since the last look found the database sound: a new one gets them again.
    std::vector<HistoryEntry> unverified_;
    bool catchUpDue_ = false;
    // Whether the open history's times still grow with its ids, and its newest entry's time.
    bool timesInOrder_ = false;
    double newestAt_ = 0;
    bool failing_ = false;
    double lastFailure_ = 0;
    // When the database was first found locked in the present series, 0 while it is not.
    double busySince_ = 0;
    double pause_ = 0;
    double retryAt_ = 0;
    DiskWork* disk_ = nullptr;
    std::function<void()> onDurable_;
    bool syncing_ = false;
    bool syncAgain_ = false;
    bool syncFailing_ = false;
    // Since the opening, the file and its folder are not known to be on the disk.
    bool fileUnsynced_ = true;
    // Past the start's opening: a catch-up no longer mends damaged files.
    bool started_ = false;
};

}  // namespace kav
