// Reads of a history file for the benchmark's figures, straight from SQLite.
#include "year/year_file.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>

#include "history/history_database.h"
#include "history/history_writer.h"
#include "year/year_records.h"

namespace kav::year {

namespace {

// The error code keeps file_size from throwing. A file that is not there counts as 0 bytes, the
// usual case for a log that SQLite removed at the last close.
std::uint64_t sizeOf(const std::filesystem::path& file) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(file, missing);
    return missing ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t pragma(SQLite::Database& database, const char* name) {
    SQLite::Statement query(database, std::string("PRAGMA ") + name);
    return query.executeStep() ? static_cast<std::uint64_t>(query.getColumn(0).getInt64()) : 0;
}

}  // namespace

// Oldest and newest go by id, so the two times are those of the lowest and the highest id. An
// empty history leaves ids and times at 0.
FileEnds endsOf(const std::filesystem::path& file) {
    const auto database = openHistory(file, false);
    FileEnds ends;
    ends.history = historyIdOf(*database);
    SQLite::Statement oldest(*database, "SELECT id, at FROM entries ORDER BY id LIMIT 1");
    if (oldest.executeStep()) {
        ends.oldestId = static_cast<std::uint64_t>(oldest.getColumn(0).getInt64());
        ends.oldestAt = oldest.getColumn(1).getDouble();
    }
    SQLite::Statement newest(*database, "SELECT id, at FROM entries ORDER BY id DESC LIMIT 1");
    if (newest.executeStep()) {
        ends.newestId = static_cast<std::uint64_t>(newest.getColumn(0).getInt64());
        ends.newestAt = newest.getColumn(1).getDouble();
    }
    return ends;
}

// Gives 0 when no entry is that late. Entries of the same time are not ordered further.
std::uint64_t idAt(const std::filesystem::path& file, double at) {
    const auto database = openHistory(file, false);
    SQLite::Statement query(*database, "SELECT id FROM entries WHERE at >= ? ORDER BY at LIMIT 1");
    query.bind(1, at);
    return query.executeStep() ? static_cast<std::uint64_t>(query.getColumn(0).getInt64()) : 0;
}

DiskFigures diskOf(const std::filesystem::path& file) {
    DiskFigures figures;
    {
        // The block closes this connection before the sizes are taken. Measured inside it, the log
        // could still hold pages that the close moves into the file.
        const auto database = openHistory(file, false);
        figures.pageSize = pragma(*database, "page_size");
        figures.pages = pragma(*database, "page_count");
        figures.freePages = pragma(*database, "freelist_count");
    }
    figures.fileBytes = sizeOf(file);
    figures.walBytes = sizeOf(companionOf(file, "-wal"));
    return figures;
}

std::uint64_t countEntries(const std::filesystem::path& file) {
    const auto database = openHistory(file, false);
    SQLite::Statement query(*database, "SELECT count(*) FROM entries");
    return query.executeStep() ? static_cast<std::uint64_t>(query.getColumn(0).getInt64()) : 0;
}

// The lower bound stays and the upper one goes: after 10 up to 13 removes 11, 12 and 13. An empty
// range returns at once, so a caller may pass the id before its first one without checking that
// anything was added.
void removeIds(const std::filesystem::path& file, std::uint64_t after, std::uint64_t upTo) {
    if (upTo <= after) {
        return;
    }
    const auto database = openHistory(file, false);
    SQLite::Statement remove(*database, "DELETE FROM entries WHERE id > ? AND id <= ?");
    remove.bind(1, static_cast<std::int64_t>(after));
    remove.bind(2, static_cast<std::int64_t>(upTo));
    remove.exec();
}

void forgetRunMarks(const std::filesystem::path& file) {
    const auto database = openHistory(file, false);
    // The pattern finds the benchmark's topics, which exercise() begins with bench/year/, after a
    // space in the outbox's name. A topic with another beginning would keep its marks.
    database->exec("DELETE FROM mqtt_sent WHERE outbox LIKE '% bench/year/%'");
    database->exec("DELETE FROM files");
}

// Writes a small history at scratch, joins its schema, its meta keys and its stored rows into one
// text and hashes that. Whatever history was at scratch is removed, before and after.
std::string formatStamp(const std::filesystem::path& scratch) {
    removeHistory(scratch);
    std::string text;
    {
        HistoryWriter writer(scratch, [](const std::string&) {});
        // A record, a Print row and a read-out of the generator's, as they are stored.
        std::vector<HistoryEntry> sample = entriesFrom(333000, 1200, 1797226529.0, 1.0, true);
        // The arguments are fixed, so the sample is asked for in the same way each time; changing
        // them changes the stamp too.
        writer.append(std::move(sample));
        const auto database = openHistory(scratch, false);
        SQLite::Statement schema(*database,
                                 "SELECT coalesce(sql, '') FROM sqlite_master ORDER BY name");
        // Sorted by name, so the order in which tables were created does not matter. SQLite keeps
        // no SQL for the indexes it makes itself, hence the coalesce.
        while (schema.executeStep()) {
            text += schema.getColumn(0).getString() + ";";
        }
        // The keys the history notes about itself (their values are its own: its id).
        SQLite::Statement noted(*database, "SELECT key FROM meta ORDER BY key");
        while (noted.executeStep()) {
            text += noted.getColumn(0).getString() + ";";
        }
        SQLite::Statement stored(*database, "SELECT * FROM entries ORDER BY id");
        while (stored.executeStep()) {
            for (int column = 0; column < stored.getColumnCount(); ++column) {
                // The separator keeps the columns apart: "ab" and "c" must not read the same as
                // "a" and "bc".
                text += stored.getColumn(column).getString() + "|";
            }
        }
    }
    removeHistory(scratch);
    // FNV-1a, 64 bits: a fingerprint, not a guard against anyone.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        // The product wraps at 64 bits, as the hash wants. The unsigned char above keeps bytes
        // from 128 up from being sign-extended into the high bits.
        hash = (hash ^ c) * 1099511628211ull;
    }
    // 16 hex digits, padded with zeros, and the closing null.
    char stamp[17];
    std::snprintf(stamp, sizeof stamp, "%016llx", static_cast<unsigned long long>(hash));
    return stamp;
}

std::string queryPlans(const std::filesystem::path& file) {
    const auto database = openHistory(file, false);
    // The statements of HistoryConnection::after and ::prune as they are prepared: their values
    // are bound later, so SQLite plans them without knowing them.
    struct Read {
        const char* what;
        const char* sql;
    };
    const Read reads[] = {
        {"entries after an id, or records of a time range (feed, event streams, publisher)",
         "SELECT id, kind, body, topic FROM entries WHERE id > ?1 AND (?2 = 0 OR kind = 1) AND "
         "at >= ?3 AND at < ?4 ORDER BY id LIMIT ?5"},
        {"pruning a batch",
         "DELETE FROM entries WHERE id IN (SELECT id FROM entries WHERE at < ? ORDER BY id "
         "LIMIT ?)"},
    };
    std::string text;
    for (const Read& read : reads) {
        text += std::string("plan: ") + read.what + ":";
        // EXPLAIN QUERY PLAN only describes a statement, so the DELETE above removes nothing.
        // Column 3 of its rows holds the readable step.
        SQLite::Statement plan(*database, std::string("EXPLAIN QUERY PLAN ") + read.sql);
        while (plan.executeStep()) {
            text += " [" + plan.getColumn(3).getString() + "]";
        }
        text += "\n";
    }
    return text;
}

}  // namespace kav::year
