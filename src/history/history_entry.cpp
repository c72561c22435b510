// The entries of a logged record, a journal row or sum and a saved read-out, and a record's body.
#include "history/history_entry.h"

#include "format/entry_json.h"

namespace kav {

HistoryEntry entryOf(const LoggedRecord& record, double at) {
    return {EntryKind::record,
            at,
            {},
            {},
            record.mark,
            RecordValues{record.time, record.weight, record.tare, record.unit}};
}

HistoryEntry entryOf(const JournalEntry& journal, double at) {
    return {EntryKind::journal, at, journalJson(journal), {}, journal.mark, {}};
}

std::vector<HistoryEntry> entriesOf(const ReadoutSaved& readout, double at) {
    std::vector<HistoryEntry> entries;
    entries.reserve(readout.rows.size() + 1);
    for (const Cells& row : readout.rows) {
        entries.push_back(
            {EntryKind::readoutRow, at, "{\"row\": " + cellsJson(row) + "}", {}, {}, {}});
    }
    entries.push_back({EntryKind::readoutSummary, at, readoutJson(readout), {}, readout.mark, {}});
    return entries;
}

std::string recordBody(const RecordValues& values) {
    return kav::recordBody(
        LoggedRecord{0, values.time, values.weight, values.tare, values.unit, {}});
}

std::string_view topicSuffix(EntryKind kind) {
    switch (kind) {
        case EntryKind::record:
            return "records";
        case EntryKind::journal:
            return "journal";
        case EntryKind::readoutRow:
        case EntryKind::readoutSummary:
            return "readout";
        case EntryKind::queued:
            break;
    }
    return {};
}

}  // namespace kav
