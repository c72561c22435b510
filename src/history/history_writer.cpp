// The writer's commits and their syncs, its retries, and a lost database set aside and begun anew.
#include "history/history_writer.h"

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/tool/clock.h"
#include "core/tool/file_sync.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// Puts what the history committed on the disk: its -wal, and with `withFolder` the names of
// the file and its -wal. Throws std::system_error. The file itself is never opened beside
// SQLite: closing a second descriptor would drop the locks SQLite holds on it (and SQLite syncs
// it at each checkpoint).
void syncHistoryFiles(const std::filesystem::path& file, bool withFolder) {
    const auto wal = companionOf(file, "-wal");
    // A -wal that a checkpoint emptied away holds nothing to sync: the file has it.
    if (!syncPath(wal) && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), wal.string());
    }
    if (withFolder && !syncFolder(file.parent_path())) {
        throw std::system_error(errno, std::generic_category(), file.string());
    }
}

bool isBusy(const SQLite::Exception& failure) {
    const int code = failure.getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace

HistoryWriter::HistoryWriter(std::filesystem::path file, Report report, std::function<double()> now,
                             Sources sources, DiskWork* disk)
    : place_(std::make_shared<HistoryPlace>(std::move(file), true)),
      report_(std::move(report)),
      now_(std::move(now)),
      sources_(std::move(sources)),
      disk_(disk) {
    // A first start makes the database at once, so its readers find it; any start takes in
    // what the files hold beyond the marks. What it holds then is put on the disk before the
    // feed or a broker serves any of it: an earlier run may have been killed before its syncs.
    flush(true);
    started_ = true;
    if (database_) {
        syncHere();
    }
}

HistoryWriter::~HistoryWriter() {
    if (!pending_.empty()) {
        flush(true);
    }
    // The last commits' sync: the last connection's close checkpoints, but a sync handed over
    // must not come back to a writer that is gone.
    if (disk_ != nullptr) {
        disk_->finish();
    }
    if (!pending_.empty()) {
        report_(std::to_string(pending_.size()) + " " +
                _("history entries not written: the next start takes them from the files"));
    }
    close();
}

double HistoryWriter::now() const {
    return now_ ? now_() : SystemClock().now();
}

void HistoryWriter::recordLogged(const LoggedRecord& record) {
    write({entryOf(record, now())});
}

void HistoryWriter::journalWritten(const JournalEntry& entry) {
    write({entryOf(entry, now())});
}

void HistoryWriter::readoutSaved(const ReadoutSaved& readout) {
    write(entriesOf(readout, now()));
}

bool HistoryWriter::append(std::vector<HistoryEntry> entries) {
    // Kept in memory, they would be committed later while their caller keeps them too.
    if (!pending_.empty()) {
        return false;
    }
    pending_ = std::move(entries);
    if (flush(true)) {
        return true;
    }
    pending_.clear();
    return false;
}

void HistoryWriter::write(std::vector<HistoryEntry> entries) {
    if (pending_.empty()) {
        pending_ = std::move(entries);
    } else {
        pending_.insert(pending_.end(), std::make_move_iterator(entries.begin()),
                        std::make_move_iterator(entries.end()));
    }
    flush();
}

void HistoryWriter::open() {
    database_ = openHistory(place_->file, true);
    insert_ = std::make_unique<SQLite::Statement>(
        *database_,
        "INSERT INTO entries(kind, at, body, topic, time, weight, tare, unit) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    keepMark_ = std::make_unique<SQLite::Statement>(*database_, keepMarkSql);
    opened_ = identityOf(place_->file);
    openedWal_ = identityOf(companionOf(place_->file, "-wal"));
    openedId_ = historyIdOf(*database_);
    openedFileStamp_ = fileStampOf(*database_).value_or(0);
    fileUnsynced_ = true;
    catchUpDue_ = static_cast<bool>(sources_);
    timesInOrder_ = timesInOrder(*database_);
    SQLite::Statement newest(*database_, "SELECT at FROM entries ORDER BY id DESC LIMIT 1");
    newestAt_ = newest.executeStep() ? newest.getColumn(0).getDouble() : 0;
}

void HistoryWriter::close() {
    insert_.reset();
    keepMark_.reset();
    database_.reset();
}

void HistoryWriter::keepUnverified(std::vector<HistoryEntry>& entries) {
    // A writer nobody asks to look (a test's, a benchmark's) would keep everything.
    if (unverified_.size() + entries.size() > unverifiedLimit) {
        unverified_.clear();
    }
    unverified_.insert(unverified_.end(), std::make_move_iterator(entries.begin()),
                       std::make_move_iterator(entries.end()));
}

void HistoryWriter::commit(const std::vector<HistoryEntry>& entries,
                           const std::vector<FileMark>& marks) {
    // A try that a lock broke off left its statements stepped: they start afresh.
    insert_->tryReset();
    keepMark_->tryReset();
    SQLite::Transaction transaction(*database_);
    bool inOrder = timesInOrder_;
    double newestAt = newestAt_;
    for (const HistoryEntry& entry : entries) {
        // A clock set back: from now on a time range is looked up entry by entry.
        if (inOrder && entry.at < newestAt) {
            database_->exec("DELETE FROM meta WHERE key = 'times_in_order'");
            inOrder = false;
        }
        newestAt = std::max(newestAt, entry.at);
        insert_->bind(1, static_cast<int>(entry.kind));
        insert_->bind(2, entry.at);
        insert_->bindNoCopy(3, entry.body);
        if (entry.topic.empty()) {
            insert_->bind(4);
        } else {
            insert_->bindNoCopy(4, entry.topic);
        }
        if (entry.values) {
            insert_->bindNoCopy(5, entry.values->time);
            insert_->bindNoCopy(6, entry.values->weight);
            insert_->bindNoCopy(7, entry.values->tare);
            insert_->bindNoCopy(8, entry.values->unit);
        } else {
            for (int column = 5; column <= 8; ++column) {
                insert_->bind(column);
            }
        }
        insert_->exec();
        insert_->reset();
    }
    keepMarks(*keepMark_, entries, marks);
    transaction.commit();
    timesInOrder_ = inOrder;
    newestAt_ = newestAt;
}

bool HistoryWriter::flush(bool now) {
    if (pending_.empty() && !catchUpDue_ && database_) {
        return true;
    }
    if (!now && failing_ && this->now() < retryAt_) {
        return false;
    }
    return onDatabase([this] {
        const bool opening = fileUnsynced_;
        bool committed = false;
        if (!pending_.empty()) {
            commit(pending_, {});
            keepUnverified(pending_);
            pending_.clear();
            committed = true;
        }
        // A row the disk thread wrote whose entry has not come back yet would be taken in
        // twice: the catch-up waits for a moment when nothing is on its way.
        if (catchUpDue_ && (disk_ == nullptr || disk_->waiting() == 0)) {
            // Files are mended only at start: later the disk thread may be appending to them.
            CatchUp found = catchUp(*database_, sources_(), this->now(), !started_);
            commit(found.entries, found.marks);
            catchUpDue_ = false;
            for (const std::string& note : found.notes) {
                report_(note);
            }
            keepUnverified(found.entries);
            committed = true;
        }
        if (committed || opening) {
            syncCommitted();
        }
        pause_ = 0;
        busySince_ = 0;
        // A disk at its limit may take one write and refuse the next: the series of
        // failures ends only after a while without one, so the log pane says it once.
        if (failing_ && this->now() - lastFailure_ >= quietAfterFailure) {
            failing_ = false;
            report_(_("History database works again"));
        }
    });
}

bool HistoryWriter::onDatabase(const std::function<void()>& work) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!database_) {
                open();
            }
            work();
            return true;
        } catch (const SQLite::Exception& failure) {
            if (attempt == 0 && isDamage(failure)) {
                damaged(failure.what());
                continue;
            }
            // A lock held elsewhere (the upkeep thread's pruning, another program) leaves the
            // connection as it is: the next try goes on with it.
            if (!isBusy(failure)) {
                close();
            }
            failed(failure);
            return false;
        }
    }
    return false;
}

bool HistoryWriter::check() {
    if (database_) {
        const auto identity = identityOf(place_->file);
        if (!identity) {
            lost("the file was deleted");
        } else if (opened_ && *identity != *opened_) {
            lost("another file was put in its place");
        } else if (!looksDamaged(*database_) && replacedInPlace()) {
            lost("another file was put in its place", true);
        } else if (place_->damageSeenIn.exchange(0) == place_->generation.load() + 1) {
            damaged("a reader found it damaged");
        } else if (looksDamaged(*database_)) {
            damaged("the file was cut or overwritten");
        } else {
            unverified_.clear();
        }
    }
    // Without an open database, the next opening meets a damaged file ("not a database") and
    // sets it aside.
    // A database gone is made anew at once, so readers find one again.
    if (syncAgain_ && !syncing_) {
        syncCommitted();
    }
    const bool waiting = !pending_.empty() || catchUpDue_ || !database_;
    return waiting && flush() && database_;
}

void HistoryWriter::damaged(const std::string& why) {
    // The -wal stays with the file it belongs to: nothing of it is written into the file at
    // the close, and both go aside together.
    if (database_) {
        sqlite3_db_config(database_->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    try {
        const auto aside = setAside(place_->file, now());
        report_(_("History database damaged, set aside as") + " " + aside.filename().string() +
                ": " + why);
    } catch (const std::filesystem::filesystem_error& failure) {
        report_(_("History database damaged, set aside as") + " -: " + why + " (" + failure.what() +
                ")");
    }
    close();
    beginAnew();
}

bool HistoryWriter::replacedInPlace() {
    // Another file copied over this one keeps its name and inode. Its stamp shows in the first
    // page on the disk at once (0 while this file's stamp is still only in the log); its history
    // id once the log no longer holds that page, read anew: SQLite keeps its cache while its log
    // is unchanged.
    const auto stamp = fileStampOf(*database_);
    if (stamp && *stamp != 0 && *stamp != stampOf(openedId_) && *stamp != openedFileStamp_) {
        return true;
    }
    sqlite3_db_release_memory(database_->getHandle());
    try {
        return historyIdOf(*database_) != openedId_;
    } catch (const SQLite::Exception&) {
        return false;  // a damaged file is the next looks' to find, a locked one's id is kept
    }
}

void HistoryWriter::lost(const std::string& why, bool inPlace) {
    // What this run committed goes into its own file, wherever that is now: the -wal at the
    // path is then empty, and it goes, so it is never applied to another file. Where another
    // file took this one's place in it, the -wal is kept aside instead: a checkpoint would
    // write this run's pages into the other file.
    bool emptied = false;
    try {
        if (!inPlace) {
            database_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
            emptied = true;
        }
    } catch (const SQLite::Exception&) {
        // Readers in the way: the -wal is kept aside instead.
    }
    sqlite3_db_config(database_->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const auto wal = companionOf(place_->file, "-wal");
    const auto shm = companionOf(place_->file, "-shm");
    std::string note;
    std::error_code error;
    if (openedWal_ && identityOf(wal) == openedWal_) {
        if (emptied) {
            std::filesystem::remove(wal, error);
            std::filesystem::remove(shm, error);
        } else {
            auto kept = place_->file;
            kept += ".gone";
            std::filesystem::rename(wal, companionOf(kept, "-wal"), error);
            std::filesystem::rename(shm, companionOf(kept, "-shm"), error);
        }
    }
    close();
    if (identityOf(place_->file)) {
        try {
            note = " (" + _("the file in its place set aside as") + " " +
                   setAside(place_->file, now()).filename().string() + ")";
        } catch (const std::filesystem::filesystem_error& failure) {
            note = std::string(" (") + failure.what() + ")";
        }
    }
    report_(_("History database gone from its place, a new history begins:") + " " + why + note);
    beginAnew();
}

void HistoryWriter::beginAnew() {
    ++place_->generation;
    opened_.reset();
    openedWal_.reset();
    openedId_.clear();
    openedFileStamp_ = 0;
    // The new database gets, in their order, what the old one may not keep.
    unverified_.insert(unverified_.end(), std::make_move_iterator(pending_.begin()),
                       std::make_move_iterator(pending_.end()));
    pending_ = std::move(unverified_);
    unverified_.clear();
    failing_ = false;
    pause_ = 0;
}

// Said once for a series of failures; the entries wait in memory meanwhile and are tried again
// after a pause that grows to a few seconds.
// A lock that goes within `quietBusy` (a batch of the upkeep thread's pruning) is no news for
// the operator; one held longer is said as any other failure.
void HistoryWriter::failed(const SQLite::Exception& failure) {
    lastFailure_ = now();
    pause_ = pause_ == 0 ? firstPause : std::min(pause_ * 2, longestPause);
    retryAt_ = lastFailure_ + pause_;
    if (isBusy(failure)) {
        if (busySince_ == 0) {
            busySince_ = lastFailure_;
        }
        if (lastFailure_ - busySince_ < quietBusy) {
            return;
        }
    }
    if (!failing_) {
        failing_ = true;
        report_(_("History database not usable, events kept in memory:") + " " + failure.what());
    }
}

void HistoryWriter::syncCommitted() {
    if (!database_) {
        return;
    }
    if (syncing_) {
        syncAgain_ = true;
        return;
    }
    const unsigned generation = place_->generation.load();
    std::uint64_t upTo = 0;
    try {
        upTo = newestIdOf(*database_);
    } catch (const SQLite::Exception&) {
        // The database's own failure shows at its next use; the sync is tried at the next look.
        syncAgain_ = true;
        return;
    }
    if (disk_ == nullptr) {
        fileUnsynced_ = false;
        place_->setDurable(generation, upTo);
        return;
    }
    syncing_ = true;
    syncAgain_ = false;
    const bool withFile = std::exchange(fileUnsynced_, false);
    disk_->run([file = place_->file, withFile] { syncHistoryFiles(file, withFile); },
               [this, generation, upTo, withFile](std::exception_ptr failure) {
                   syncing_ = false;
                   if (failure) {
                       fileUnsynced_ = fileUnsynced_ || withFile;
                       if (!syncFailing_) {
                           syncFailing_ = true;
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& error) {
                               report_(_("History database not on the disk, entries held back:") +
                                       " " + error.what());
                           }
                       }
                       // Tried again at the next look, a second from now.
                       syncAgain_ = true;
                       return;
                   }
                   if (syncFailing_) {
                       syncFailing_ = false;
                       report_(_("History database works again"));
                   }
                   place_->setDurable(generation, upTo);
                   if (onDurable_) {
                       onDurable_();
                   }
                   if (std::exchange(syncAgain_, false)) {
                       syncCommitted();
                   }
               });
}

void HistoryWriter::syncHere() {
    try {
        syncHistoryFiles(place_->file, true);
    } catch (const std::system_error& failure) {
        report_(_("History database not on the disk, entries held back:") + " " + failure.what());
        return;
    }
    fileUnsynced_ = false;
    try {
        place_->setDurable(place_->generation.load(), newestIdOf(*database_));
    } catch (const SQLite::Exception& failure) {
        failed(failure);
    }
}

std::uint64_t HistoryWriter::newest() {
    if (!database_) {
        return 0;
    }
    try {
        return newestIdOf(*database_);
    } catch (const SQLite::Exception&) {
        return 0;
    }
}

}  // namespace kav
