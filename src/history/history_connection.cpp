// A reader's queries: a page of ids within a time range, the publisher's marks, a pruning batch,
// a checkpoint; a failure kept as the reader's problem.
#include "history/history_connection.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace kav {

namespace {

// The ids a page may come from: after `since`, up to `newest`, narrowed by a time range to the
// ids its entries have, found through the index of their times. While the times grow with the
// ids, that is two steps into the index, however long the range; after a clock was set back,
// the range's entries are gone through (a day in the middle of a year costs that day, not the
// months before it). Nothing when the range holds no entry after `since`.
std::optional<std::pair<std::uint64_t, std::uint64_t>> idsWithin(SQLite::Database& database,
                                                                 const HistoryFilter& filter,
                                                                 std::uint64_t since,
                                                                 std::uint64_t newest) {
    if (filter.from == -std::numeric_limits<double>::infinity() &&
        filter.to == std::numeric_limits<double>::infinity()) {
        return std::pair{since, newest};
    }
    if (timesInOrder(database)) {
        // The range's first and last entry by time, each one step into the index.
        SQLite::Statement first(database,
                                "SELECT id FROM entries INDEXED BY entries_at WHERE at >= ?1 "
                                "AND at < ?2 ORDER BY at, id LIMIT 1");
        SQLite::Statement last(database,
                               "SELECT id FROM entries INDEXED BY entries_at WHERE at >= ?1 "
                               "AND at < ?2 ORDER BY at DESC, id DESC LIMIT 1");
        for (SQLite::Statement* end : {&first, &last}) {
            end->bind(1, filter.from);
            end->bind(2, filter.to);
            if (!end->executeStep()) {
                return std::nullopt;
            }
        }
        const auto lowest = static_cast<std::uint64_t>(first.getColumn(0).getInt64());
        const auto highest = static_cast<std::uint64_t>(last.getColumn(0).getInt64());
        if (highest <= since) {
            return std::nullopt;
        }
        return std::pair{std::max(since, lowest - 1), highest};
    }
    SQLite::Statement bounds(database,
                             "SELECT min(id), max(id) FROM entries INDEXED BY entries_at "
                             "WHERE at >= ?1 AND at < ?2 AND id > ?3");
    bounds.bind(1, filter.from);
    bounds.bind(2, filter.to);
    bounds.bind(3, static_cast<std::int64_t>(since));
    if (!bounds.executeStep() || bounds.getColumn(0).isNull()) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint64_t>(bounds.getColumn(0).getInt64()) - 1,
                     static_cast<std::uint64_t>(bounds.getColumn(1).getInt64())};
}

}  // namespace

HistoryConnection::HistoryConnection(std::shared_ptr<const HistoryPlace> place)
    : place_(std::move(place)) {}

HistoryConnection::~HistoryConnection() = default;

bool HistoryConnection::ready() {
    const unsigned generation = place_->generation.load();
    if (database_ && generation == generation_) {
        return true;
    }
    database_.reset();
    generation_ = generation;
    try {
        // Only the writer makes the database: a reader that came first finds none yet.
        database_ = openHistory(place_->file, false);
        return true;
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return false;
    }
}

void HistoryConnection::failed(const std::exception& failure) {
    problem_ = failure.what();
    // The writer looks at the file within a second and begins a new one.
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
        sqlite != nullptr && isDamage(*sqlite) && generation_ == place_->generation.load()) {
        place_->damageSeenIn.store(generation_ + 1);
    }
    database_.reset();
}

std::optional<HistoryConnection::Page> HistoryConnection::after(std::uint64_t since,
                                                                std::size_t limit,
                                                                const Filter& filter) {
    if (!ready()) {
        return std::nullopt;
    }
    try {
        // One snapshot: every id up to its newest is committed, so a reader that goes on
        // from the newest misses none. Only what is on the disk counts as there.
        SQLite::Transaction snapshot(*database_);
        Page page;
        page.history = historyIdOf(*database_);
        page.newest = std::min(newestIdOf(*database_), place_->durableIn(generation_));
        if (limit > 0 && since < page.newest) {
            const auto ids = idsWithin(*database_, filter, since, page.newest);
            if (!ids) {
                return page;
            }
            SQLite::Statement query(*database_,
                                    "SELECT id, kind, body, topic, time, weight, tare, unit "
                                    "FROM entries WHERE id > ?1 AND id <= ?2 "
                                    "AND (?3 = 0 OR kind = 1) AND at >= ?4 AND at < ?5 "
                                    "ORDER BY id LIMIT ?6");
            query.bind(1, static_cast<std::int64_t>(ids->first));
            query.bind(2, static_cast<std::int64_t>(ids->second));
            query.bind(3, filter.recordsOnly ? 1 : 0);
            query.bind(4, filter.from);
            query.bind(5, filter.to);
            query.bind(6, static_cast<std::int64_t>(limit));
            while (query.executeStep()) {
                Entry entry;
                entry.id = static_cast<std::uint64_t>(query.getColumn(0).getInt64());
                entry.kind = static_cast<EntryKind>(query.getColumn(1).getInt());
                entry.body = query.getColumn(2).getString();
                entry.topic = query.getColumn(3).getString();
                if (entry.body.empty() && !query.getColumn(4).isNull()) {
                    entry.body = recordBody(RecordValues{
                        query.getColumn(4).getString(), query.getColumn(5).getString(),
                        query.getColumn(6).getString(), query.getColumn(7).getString()});
                }
                page.entries.push_back(std::move(entry));
            }
        }
        return page;
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return std::nullopt;
    }
}

std::optional<HistoryConnection::NewestRecord> HistoryConnection::newestRecord() {
    if (!ready()) {
        return std::nullopt;
    }
    try {
        SQLite::Transaction snapshot(*database_);
        NewestRecord newest;
        newest.history = historyIdOf(*database_);
        const std::uint64_t durable =
            std::min(newestIdOf(*database_), place_->durableIn(generation_));
        SQLite::Statement query(*database_,
                                "SELECT id, time, weight, tare, unit FROM entries "
                                "WHERE kind = 1 AND id <= ? ORDER BY id DESC LIMIT 1");
        query.bind(1, static_cast<std::int64_t>(durable));
        if (query.executeStep()) {
            newest.id = static_cast<std::uint64_t>(query.getColumn(0).getInt64());
            newest.values = {query.getColumn(1).getString(), query.getColumn(2).getString(),
                             query.getColumn(3).getString(), query.getColumn(4).getString()};
        }
        return newest;
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return std::nullopt;
    }
}

std::optional<std::uint64_t> HistoryConnection::mark(const std::string& outbox,
                                                     std::uint64_t otherwise) {
    if (!ready()) {
        return std::nullopt;
    }
    try {
        SQLite::Statement query(*database_, "SELECT up_to FROM mqtt_sent WHERE outbox = ?");
        query.bind(1, outbox);
        if (query.executeStep()) {
            return static_cast<std::uint64_t>(query.getColumn(0).getInt64());
        }
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return std::nullopt;
    }
    if (!setMark(outbox, otherwise)) {
        return std::nullopt;
    }
    return otherwise;
}

bool HistoryConnection::setMark(const std::string& outbox, std::uint64_t upTo) {
    if (!ready()) {
        return false;
    }
    try {
        SQLite::Statement update(*database_,
                                 "INSERT OR REPLACE INTO mqtt_sent(outbox, up_to) VALUES(?, ?)");
        update.bind(1, outbox);
        update.bind(2, static_cast<std::int64_t>(upTo));
        update.exec();
        return true;
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return false;
    }
}

std::optional<std::size_t> HistoryConnection::prune(double before, std::size_t batch) {
    if (!ready()) {
        return std::nullopt;
    }
    try {
        // The oldest first, as the index of the times gives them: no sort of all that is due.
        SQLite::Statement remove(*database_,
                                 "DELETE FROM entries WHERE id IN (SELECT id FROM entries "
                                 "INDEXED BY entries_at WHERE at < ? LIMIT ?)");
        remove.bind(1, before);
        remove.bind(2, static_cast<std::int64_t>(batch));
        return static_cast<std::size_t>(remove.exec());
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return std::nullopt;
    }
}

bool HistoryConnection::checkpoint() {
    if (!ready()) {
        // No database yet (or none to be had): nothing to move.
        return true;
    }
    try {
        // Another history copied over the file in place gets nothing of this one's log: the
        // writer sets it aside untouched at its next look.
        const auto onDisk = fileStampOf(*database_);
        if (onDisk && *onDisk != 0 && *onDisk != stampOf(historyIdOf(*database_))) {
            return true;
        }
        database_->exec("PRAGMA wal_checkpoint(PASSIVE)");
        return true;
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return false;
    }
}

}  // namespace kav
