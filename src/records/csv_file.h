#pragma once

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/file_error.h"
#include "core/tool/tool_state.h"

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

// Saves rows into a new file "<stamp><suffix>.csv" in the folder and returns its path. A name
// that is taken is never replaced: "-2", "-3", ... go before ".csv".
std::string saveRows(const std::string& folder, const std::string& stamp, std::string_view suffix,
                     const std::vector<Row>& rows);

// Appends rows to a file in the folder (created when missing) and returns its path. A failed
// write takes back what it added.
std::string appendRows(const std::string& folder, std::string_view name,
                       const std::vector<Row>& rows);

// The path of a file in the folder, as it is shown in the log.
std::string pathIn(const std::string& folder, std::string_view name);

}  // namespace kav
