// The entries a year of logging leaves in the history, built with the tool's own entryOf.
#include "year/year_records.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "format/local_time.h"

namespace kav::year {

namespace {

// One Print row in a thousand entries, and a read-out of 100 rows at these places of every
// million: a site that mostly logs.
constexpr std::uint64_t printEvery = 1000;
constexpr std::uint64_t readoutRows = 100;
constexpr std::uint64_t readoutsAt[] = {333333, 666666};

std::string weightOf(std::uint64_t index) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 1000.0 + static_cast<double>(index * 37 % 90000) / 4);
    return text;
}

std::string dateOf(double at) {
    const auto seconds = static_cast<std::time_t>(std::floor(at));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

bool readoutAt(std::uint64_t index) {
    for (const std::uint64_t place : readoutsAt) {
        if (index % 1000000 == place) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string isoAt(double at) {
    const auto seconds = static_cast<std::time_t>(std::floor(at));
    std::tm local{};
    localtime_r(&seconds, &local);
    return isoLocalTime(at, local);
}

LoggedRecord recordAt(double at, std::uint64_t index) {
    return {index + 1, isoAt(at), weightOf(index), "0.00", "kg", {}};
}

std::vector<HistoryEntry> entriesFrom(std::uint64_t first, std::uint64_t count, double firstAt,
                                      double spacing, bool withExtras) {
    std::vector<HistoryEntry> entries;
    entries.reserve(count);
    for (std::uint64_t index = first; entries.size() < count; ++index) {
        const double at = firstAt + static_cast<double>(entries.size()) * spacing;
        const std::uint64_t left = count - entries.size();
        if (withExtras && readoutAt(index) && left > readoutRows) {
            ReadoutSaved readout{
                "/home/scale/readout-" + std::to_string(index) + ".csv", {}, 0, {}, {}};
            for (std::uint64_t row = 1; row <= readoutRows; ++row) {
                readout.rows.push_back(
                    {std::to_string(row), dateOf(at), "09:10:37", weightOf(index + row), "kg"});
            }
            for (HistoryEntry& entry : entriesOf(readout, at)) {
                entries.push_back(std::move(entry));
            }
            continue;
        }
        if (withExtras && index % printEvery == printEvery - 1) {
            const std::string iso = isoAt(at);
            JournalEntry print{
                "print", {{dateOf(at), iso.substr(11, 8), "01", weightOf(index), "0.00"}}, {}};
            entries.push_back(entryOf(print, at));
            continue;
        }
        entries.push_back(entryOf(recordAt(at, index), at));
    }
    return entries;
}

}  // namespace kav::year
