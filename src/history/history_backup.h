// A copy of the history taken while the tool writes to it, through SQLite's online backup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kav {

// What a finished copy holds.
struct HistoryCopy {
    std::string history;  // the history id, the same as the original's
    std::uint64_t newest = 0;
};

// Copies the history `from` into the new file `to`, as one snapshot of its committed entries:
// the copy is read in one read transaction, which in WAL mode never holds up the writer. It is
// written as "<to>.part" (made here, 0600; one already there is someone else's, left as it is,
// and the copy refused) and named `to` only when whole and opened again; an existing `to` is
// never replaced. Throws std::runtime_error with the reason, leaving no file of its own behind.
HistoryCopy backupHistory(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kav
