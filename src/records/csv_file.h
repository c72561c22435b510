// The CSV files: the one form of their rows, and appends, saves and rescues that end on the disk.
#pragma once

#include <cstdio>
#include <filesystem>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/file_error.h"
#include "core/tool/tool_events.h"
#include "core/tool/tool_state.h"
#include "settings/file_error_cause.h"

namespace kav {

// A CSV file that could not be written; nothing of it is reported as saved.
class CsvError : public FileError {
  public:
    using FileError::FileError;
};

// The cells of a row built as one text: every single blank separates two cells.
Row cellsOf(std::string_view text);

// Writes rows in the one CSV form of every file: ";" between cells, each cell in double
// quotes with inner quotes doubled, CR LF after each row, no header.
void writeRows(std::ostream& out, const std::vector<Row>& rows);

// Reads rows back from the one CSV form: quoted cells (inner quotes doubled) between ";",
// rows ending in CR LF or LF. A cell without quotes is taken as it stands.
std::vector<Row> readRows(std::istream& in);

// The ending of a file that is being saved: it gets its own name only once it is whole, so a
// crash never leaves part of a read-out under a read-out's name.
inline constexpr std::string_view partialSuffix = ".part";

// Saves rows into a new file "<stamp><suffix>.csv" in the folder; its path, size and last row.
// It is written as "<name>.csv.part" first and takes its name only when whole. A name that is
// taken is never replaced: "-2", "-3", ... go before ".csv".
FileMark saveRows(const std::string& folder, const std::string& stamp, std::string_view suffix,
                  const std::vector<Row>& rows);

// The last whole row of `text` with its line end; empty when no row ends in it.
std::string_view lastRowIn(std::string_view text);

// Gives the whole rows of a partial file a crash left ("<stamp>….csv.part") the rescued name
// "<stamp>-rescued.csv" ("-2", ... when taken); a cut last row is dropped. Its mark, with an
// empty path when not one row was whole, or when the file has its name already (the partial
// file is then removed).
FileMark rescuePartial(const std::filesystem::path& partial);

// Saves text lines (CR LF after each, bytes as they are) into a new file beside a saved CSV
// file, "<its name without .csv><suffix>.txt"; its path.
std::string saveLinesBeside(const std::string& csvPath, std::string_view suffix,
                            const std::vector<std::string>& lines);

// Appends rows to a file in the folder (created when missing); its path, its size after them
// and the last row. A last row without its line end (an editor saved the file so) is ended
// first, so the rows start on their own line. A failed write takes back what it added. A link
// or anything but a regular file in the name's place is refused, at once (see openFile).
FileMark appendRows(const std::string& folder, std::string_view name, const std::vector<Row>& rows);

// Writes all of `text` into the open file, puts it on the disk and closes it; false (with errno
// kept) when any of it failed.
bool writeAndClose(std::FILE* file, std::string_view text);

// Creates `path` with `text` on the disk, never over a file there: false (errno EEXIST) when the
// name is taken. A write that fails leaves no file and throws a CsvError naming `shownAs`. The
// new name itself is the caller's to sync.
bool createWith(const std::filesystem::path& path, std::string_view text,
                const std::filesystem::path& shownAs);

// The path of a file in the folder, as it is shown in the log.
std::string pathIn(const std::string& folder, std::string_view name);

}  // namespace kav
