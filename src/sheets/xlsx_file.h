// One sheet as an .xlsx file, written whole or not at all.
#pragma once

#include <stdexcept>
#include <string>

#include "core/tool/file_error.h"
#include "sheets/sheet.h"

namespace kav {

// A spreadsheet that could not be written, told in the operator's log as a CSV file is.
class SheetError : public FileError {
  public:
    using FileError::FileError;
};

// Writes the sheet as an .xlsx file at `path` (replaced when it exists): the header bold and
// frozen, each column as wide as its widest cell. Written beside under a temporary name and
// renamed, so a failure never leaves half a file under the name or spoils an earlier one.
void writeXlsx(const std::string& path, const Sheet& sheet);

}  // namespace kav
