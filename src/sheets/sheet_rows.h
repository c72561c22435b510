// The rows of KAV.csv, data.csv and a read-out file as sheets of typed cells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/tool/tool_state.h"
#include "sheets/sheet.h"

namespace kav {

// Cells of the kinds the rows hold, read from their texts.
SheetCell textCell(std::string text);
// A weight or tare: a decimal number, shown with its own decimals or `minimumDecimals` when
// that is more. A text that is no number stays text.
SheetCell numberCell(const std::string& text, int minimumDecimals = 0);
// "2024-06-10" (the tool's own dates) or "10.06.2024" (the scale's); other text stays text.
SheetCell dateCell(const std::string& text);
// "07:04:09"; other text stays text.
SheetCell timeCell(const std::string& text);

// The digits after the point of a weight text ("12.50" has 2).
int decimalsOf(std::string_view text);

// The rows of KAV.csv or data.csv: date, time, scale number (as text, "01"), then weights;
// a Total item row's number stays a number.
Sheet journalSheet(std::string name, const std::vector<Row>& rows);

// The rows of a read-out file without the apostrophes that keep a spreadsheet's hands off the
// CSV cells; weights and tares shown with at least `scaleDecimals` decimals. A field the scale
// filled with blanks (split into further cells in the CSV) is one cell again.
Sheet readoutSheet(std::string name, const std::vector<Row>& rows, int scaleDecimals);

}  // namespace kav
