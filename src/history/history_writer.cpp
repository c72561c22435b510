#include "history/history_writer.h"

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include "core/tool/clock.h"
#include "settings/catalog.h"

namespace kav {

HistoryWriter::HistoryWriter(std::filesystem::path file, Report report, std::function<double()> now)
    : place_(std::make_shared<HistoryPlace>(std::move(file))),
      report_(std::move(report)),
      now_(std::move(now)) {
    // A first start makes the database at once, so its readers find it.
    onDatabase([] {});
}

HistoryWriter::~HistoryWriter() {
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
    if (flush()) {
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
    // Files grown a megabyte at a time: an append that extends the file costs the file system
    // a journal commit, which the main thread would otherwise wait for now and then.
    int chunk = 1024 * 1024;
    sqlite3_file_control(database_->getHandle(), "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk);
    insert_ = std::make_unique<SQLite::Statement>(
        *database_, "INSERT INTO entries(kind, at, body, topic) VALUES(?, ?, ?, ?)");
}

void HistoryWriter::close() {
    insert_.reset();
    database_.reset();
}

// Sets the file aside and begins a new one; readers follow the generation.
void HistoryWriter::begin(const std::string& why) {
    close();
    try {
        const auto aside = setAside(place_->file, now());
        report_(_("History database damaged, set aside as") + " " + aside.filename().string() +
                ": " + why);
    } catch (const std::filesystem::filesystem_error& failure) {
        report_(_("History database damaged, set aside as") + " -: " + why + " (" + failure.what() +
                ")");
    }
    ++place_->generation;
}

bool HistoryWriter::check() {
    std::error_code error;
    if (database_ && !std::filesystem::exists(place_->file, error)) {
        // Deleted while the tool runs: what is written now goes into a new database.
        close();
        ++place_->generation;
    } else if (looksDamaged(place_->file, !database_)) {
        begin("the file was cut or overwritten");
    }
    if (pending_.empty()) {
        return false;
    }
    return flush();
}

bool HistoryWriter::flush() {
    if (pending_.empty()) {
        return true;
    }
    return onDatabase([this] {
        SQLite::Transaction transaction(*database_);
        for (const HistoryEntry& entry : pending_) {
            insert_->bind(1, static_cast<int>(entry.kind));
            insert_->bind(2, entry.at);
            insert_->bindNoCopy(3, entry.body);
            if (entry.topic.empty()) {
                insert_->bind(4);
            } else {
                insert_->bindNoCopy(4, entry.topic);
            }
            insert_->exec();
            insert_->reset();
        }
        transaction.commit();
        pending_.clear();
        // A disk at its limit may take one write and refuse the next: the series of
        // failures ends only after a while without one, so the log pane says it once.
        if (failing_ && now() - lastFailure_ >= quietAfterFailure) {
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
            close();
            if (attempt == 0 && isDamage(failure)) {
                begin(failure.what());
                continue;
            }
            failed(failure);
            return false;
        }
    }
    return false;
}

// Said once for a series of failures; the entries wait in memory meanwhile.
void HistoryWriter::failed(const SQLite::Exception& failure) {
    lastFailure_ = now();
    if (!failing_) {
        failing_ = true;
        report_(_("History database not usable, events kept in memory:") + " " + failure.what());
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
