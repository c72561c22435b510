// The history's entries: their kinds, and the entries made of what the tool reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/tool_events.h"

namespace kav {

// What an entry of the history is; the numbers are stored, so they never change.
enum class EntryKind : int {
    record = 1,          // a record the datalogger logged
    journal = 2,         // a Print row or a Total block
    readoutRow = 3,      // one row of a read-out
    readoutSummary = 4,  // the read-out's file, its row count and its trash
    queued = 5,          // a message of an older run's MQTT queue file, sent as it was
};

// A datalogger record's values, kept in columns of their own instead of a JSON text: a year of
// one record a second is 34 million entries, and the text's names and quotes were half of each.
// The record's body is made from them when it is read, the same bytes as before.
struct RecordValues {
    std::string time;
    std::string weight;
    std::string tare;
    std::string unit;
};

// One entry before the database gives it its id. `body` is a JSON object without the id, empty
// for a record, whose `values` make it; `topic` is set only for a queued message (the others'
// topics follow from their kind).
struct HistoryEntry {
    EntryKind kind = EntryKind::record;
    double at = 0;  // seconds since the epoch, when it was written
    std::string body;
    std::string topic;
    // Where its rows end in their file; kept with the entry, so a start after a crash knows
    // which rows the history holds. None for a queued message or a read-out's single row.
    FileMark mark;
    std::optional<RecordValues> values;
};

// The entries of what the tool tells the world, as the history keeps them.
HistoryEntry entryOf(const LoggedRecord& record, double at);
HistoryEntry entryOf(const JournalEntry& journal, double at);
// Its rows in order, then its summary: written together.
std::vector<HistoryEntry> entriesOf(const ReadoutSaved& readout, double at);

// The body of a record kept as its values.
std::string recordBody(const RecordValues& values);

// The topic under the publisher's prefix: "records", "journal" or "readout".
std::string_view topicSuffix(EntryKind kind);

}  // namespace kav
