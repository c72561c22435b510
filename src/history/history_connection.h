// A reader thread's own connection to the history: committed entries, marks, pruning.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_database.h"
#include "history/history_entry.h"

namespace kav {

// Which entries a reader wants.
struct HistoryFilter {
    bool recordsOnly = false;
    // Seconds since the epoch: from (inclusive) to (exclusive).
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
};

// A thread's own connection to the history (the feed's, the publisher's, the pruner's): it
// reads committed entries only, and opens the database again when it was not there yet, failed
// or was begun anew. Every call answers nothing while the database cannot be read.
class HistoryConnection {
  public:
    struct Entry {
        std::uint64_t id = 0;
        EntryKind kind = EntryKind::record;
        std::string body;
        std::string topic;
    };
    // Entries read in one snapshot, with the newest id of that snapshot and the history id.
    struct Page {
        std::vector<Entry> entries;
        std::uint64_t newest = 0;
        std::string history;
    };
    using Filter = HistoryFilter;

    explicit HistoryConnection(std::shared_ptr<const HistoryPlace> place);
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    // Up to `limit` entries after id `since`, in id order.
    std::optional<Page> after(std::uint64_t since, std::size_t limit, const Filter& filter = {});
    // The newest id and the history id, without entries.
    std::optional<Page> newest() { return after(0, 0); }
    // The newest record the datalogger logged that is on the disk: its id (0 while there is
    // none), its values and the history id.
    struct NewestRecord {
        std::uint64_t id = 0;
        RecordValues values;
        std::string history;
    };
    std::optional<NewestRecord> newestRecord();

    // The publisher's "sent up to id N" mark of `outbox`; set to `otherwise` when it has none.
    std::optional<std::uint64_t> mark(const std::string& outbox, std::uint64_t otherwise);
    bool setMark(const std::string& outbox, std::uint64_t upTo);
    // Deletes at most `batch` entries older than `before` (seconds since the epoch) in one
    // short transaction; how many went, or nothing when the database failed.
    std::optional<std::size_t> prune(double before, std::size_t batch = pruneBatch);
    static constexpr std::size_t pruneBatch = 500;

    // Moves what the write-ahead log holds into the database, without waiting for readers;
    // false when it failed.
    bool checkpoint();

    // Why the last call answered nothing.
    const std::string& problem() const { return problem_; }

  private:
    bool ready();
    void failed(const std::exception& failure);

    std::shared_ptr<const HistoryPlace> place_;
    unsigned generation_ = 0;
    std::unique_ptr<SQLite::Database> database_;
    std::string problem_;
};

}  // namespace kav
