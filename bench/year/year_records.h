// What a year of logging looks like to the history: records one after another at an even
// spacing, a journal entry now and then and a read-out or two, as the tool's own entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_entry.h"

namespace kav::year {

// N entries spread evenly over `days` days ending at `end` (seconds since the epoch).
struct HistoryShape {
    std::uint64_t entries = 0;
    double days = 400;
    double end = 0;

    double spacing() const { return days * 86400.0 / static_cast<double>(entries); }
};

// "2026-12-14T09:10:37.120+01:00" for a time, in local time as the datalogger writes it.
std::string isoAt(double at);

// The datalogger's record of entry `index` at `at`; weights move from one record to the next.
LoggedRecord recordAt(double at, std::uint64_t index);

// The entries that take the places from `first` on, at most `count`, the first one at
// `firstAt` and each next one `spacing` later: records, and in places a Print row or a read-out
// (whose rows share their summary's time) where `withExtras` asks for them.
std::vector<HistoryEntry> entriesFrom(std::uint64_t first, std::uint64_t count, double firstAt,
                                      double spacing, bool withExtras);

}  // namespace kav::year
