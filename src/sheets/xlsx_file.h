#pragma once

#include <stdexcept>
#include <string>

#include "sheets/sheet.h"

namespace kav {

// A spreadsheet that could not be written; its text is the cause and the path, as the
// operator's log shows file errors.
class SheetError : public std::runtime_error {
  public:
    SheetError(const std::string& cause, const std::string& path)
        : std::runtime_error(cause + ": " + path) {}
};

// Writes the sheet as an .xlsx file at `path` (replaced when it exists): the header bold and
// frozen, each column as wide as its widest cell. Written beside under a temporary name and
// renamed, so a failure never leaves half a file under the name or spoils an earlier one.
void writeXlsx(const std::string& path, const Sheet& sheet);

}  // namespace kav
