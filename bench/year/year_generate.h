// Writes a history of many entries in bulk with the tool's own writer.
#pragma once

#include <cstdint>
#include <filesystem>

#include "history/history_writer.h"
#include "year/year_records.h"

namespace kav::year {

inline constexpr std::uint64_t generateBatch = 50000;

// Appends `count` entries from place `first` on, the first at `firstAt`, `spacing` apart, in
// transactions of `generateBatch`; the log is moved into the file every few of them, as the
// pruner's thread does in the tool. False when the writer did not take a batch.
bool appendInBulk(HistoryWriter& writer, std::uint64_t first, std::uint64_t count, double firstAt,
                  double spacing, bool withExtras, bool progress);

// A new history of `shape` at `file` (any older one there is removed first). Prints its rate.
bool generate(const std::filesystem::path& file, const HistoryShape& shape);

}  // namespace kav::year
