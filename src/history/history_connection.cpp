#include "history/history_connection.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace kav {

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
        place_->damageSeen.store(true);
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
        // from the newest misses none.
        SQLite::Transaction snapshot(*database_);
        Page page;
        page.history = historyIdOf(*database_);
        page.newest = newestIdOf(*database_);
        if (limit > 0 && since < page.newest) {
            SQLite::Statement query(*database_,
                                    "SELECT id, kind, body, topic FROM entries WHERE id > ?1 "
                                    "AND (?2 = 0 OR kind = 1) AND at >= ?3 AND at < ?4 "
                                    "ORDER BY id LIMIT ?5");
            query.bind(1, static_cast<std::int64_t>(since));
            query.bind(2, filter.recordsOnly ? 1 : 0);
            query.bind(3, filter.from);
            query.bind(4, filter.to);
            query.bind(5, static_cast<std::int64_t>(limit));
            while (query.executeStep()) {
                Entry entry;
                entry.id = static_cast<std::uint64_t>(query.getColumn(0).getInt64());
                entry.kind = static_cast<EntryKind>(query.getColumn(1).getInt());
                entry.body = query.getColumn(2).getString();
                entry.topic = query.getColumn(3).getString();
                page.entries.push_back(std::move(entry));
            }
        }
        return page;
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
    std::size_t pruned = 0;
    try {
        SQLite::Statement remove(*database_,
                                 "DELETE FROM entries WHERE id IN (SELECT id FROM entries "
                                 "WHERE at < ? ORDER BY id LIMIT ?)");
        while (true) {
            remove.bind(1, before);
            remove.bind(2, static_cast<std::int64_t>(batch));
            const int removed = remove.exec();
            remove.reset();
            pruned += static_cast<std::size_t>(removed);
            if (static_cast<std::size_t>(removed) < batch) {
                return pruned;
            }
        }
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
        database_->exec("PRAGMA wal_checkpoint(PASSIVE)");
        return true;
    } catch (const SQLite::Exception& failure) {
        failed(failure);
        return false;
    }
}

}  // namespace kav
