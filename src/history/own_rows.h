// Whether a row of data.csv or KAV.csv is of the form the tool writes: its cell count, cell sizes
// and number forms. The catch-up takes in no other row.
#pragma once

#include "core/tool/tool_events.h"

namespace kav {

// A datalogger row: date (YYYY-MM-DD), time (hh:mm:ss), scale number, weight, tare.
bool isLoggedRow(const Cells& cells);

// What a row of the journal is.
enum class JournalRow {
    print,    // date, time, scale number, weight, tare
    total,    // date, time, scale number, sum
    item,     // "", "", its number in the sum, weight: one row of a Total's block
    foreign,  // none of these
};
JournalRow journalRowOf(const Cells& cells);

}  // namespace kav
