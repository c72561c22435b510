// A stored record of the scale's memory as a CSV row, its numbers in their shortest form.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/tool/tool_state.h"

namespace kav {

// A stored record whose number fields cannot be read.
class RecordError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// A decimal number with blanks around it, written back in its shortest exact form
// ("12.5", "120.0", "1e-05"). Throws RecordError when the text is no number.
std::string decimalText(std::string_view field);

// The CSV row of a stored scale record of 66 (or 68) characters.
Row storedRecordRow(std::string_view record);

}  // namespace kav
