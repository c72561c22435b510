// Files a power cut damaged: the damaged tail of a file appended to, set aside before the file is
// cut to its whole rows, and a file written again whole in place of a damaged one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kav {

// What mending a file appended to did.
struct MendedTail {
    std::uint64_t kept = 0;      // the file's size now: its whole rows
    std::uint64_t setAside = 0;  // the bytes of the damaged tail
    std::string aside;           // the file that holds them, as UTF-8 text
};

// Mends a file appended to whose end a power cut damaged: NUL bytes where the data never reached
// the disk, or a last row without its line end. The damage is the run of rows at the file's end
// that are cut or hold a NUL byte; the whole rows before it stay. The damaged tail is put on the
// disk in a new file beside it first (`keepAside`), and only then is the file cut to its whole
// rows and synced. Nothing when the file ends in a whole row without NUL bytes, or is not there.
// Reads only the file's tail. Throws CsvError naming the file that failed.
std::optional<MendedTail> mendDamagedTail(const std::filesystem::path& file, double at);

// The operator's log line of a mended file, "<path>: damaged at its end (a power cut?): 12 bytes
// set aside as <aside>".
std::string mendedNote(const std::string& path, const MendedTail& mended);

// Puts `bytes` on the disk in a new file "<name>.damaged-<stamp>" beside `file` (its stamp the
// local time of `at`, "2027-01-04-06-45-52"; "-2", "-3", ... when the name is taken), the
// folder's new name synced too; its path. Throws CsvError.
std::filesystem::path keepAside(const std::filesystem::path& file, std::string_view bytes,
                                double at);

// Writes `text` in place of `file`: into "<name>.part", on the disk, then renamed over `file`
// durably, so a power cut leaves either the old file or the whole new one under the name.
// Throws CsvError; `file` is then as it was.
void writeAgain(const std::filesystem::path& file, std::string_view text);

}  // namespace kav
