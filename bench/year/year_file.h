// What the benchmark reads of a history file beside the tool's own calls: the ends of its id
// and time range, its size on disk and free pages, a count of its entries, and the clean-up of
// what a run added. Kept in this one file, so a change of the storage format meets it here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kav::year {

struct FileEnds {
    std::uint64_t oldestId = 0;
    std::uint64_t newestId = 0;
    double oldestAt = 0;
    double newestAt = 0;
    std::string history;
};
FileEnds endsOf(const std::filesystem::path& file);

// The first id at or after a time.
std::uint64_t idAt(const std::filesystem::path& file, double at);

// Sizes once nobody has the file open (the last connection's close checkpoints the log).
struct DiskFigures {
    std::uint64_t fileBytes = 0;
    std::uint64_t walBytes = 0;
    std::uint64_t pageSize = 0;
    std::uint64_t pages = 0;
    std::uint64_t freePages = 0;
};
DiskFigures diskOf(const std::filesystem::path& file);

std::uint64_t countEntries(const std::filesystem::path& file);

// Removes entries `after` < id <= `upTo`.
void removeIds(const std::filesystem::path& file, std::uint64_t after, std::uint64_t upTo);
// Removes the publisher marks of the benchmark's outboxes and the file marks of its runs (a
// generated history has none of its own), so they do not pile up in a kept history.
void forgetRunMarks(const std::filesystem::path& file);

// A short text that changes when the tables or the entries' bodies change: a cached history
// made by older code is made again.
std::string formatStamp(const std::filesystem::path& scratch);

// The query plans of the reads the feed and the publisher make, as SQLite explains them.
std::string queryPlans(const std::filesystem::path& file);

}  // namespace kav::year
