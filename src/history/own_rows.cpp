// The forms of the rows the datalogger and the journal write.
#include "history/own_rows.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/tool/decimal.h"

namespace kav {

namespace {

// `cell` matches `form`, where '9' stands for a digit and anything else for itself.
bool shaped(std::string_view cell, std::string_view form) {
    if (cell.size() != form.size()) {
        return false;
    }
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(cell[i])) != 0;
        if (form[i] == '9' ? !digit : cell[i] != form[i]) {
            return false;
        }
    }
    return true;
}

bool isDigits(std::string_view cell, std::size_t most) {
    return !cell.empty() && cell.size() <= most &&
           std::all_of(cell.begin(), cell.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A weight as the scale's six digits give it with their decimals, a sign at most; a sum of many
// of them has a few digits more.
bool isWeight(std::string_view cell, std::size_t most = 12) {
    return !cell.empty() && cell.size() <= most && Decimal::parse(cell).has_value();
}

// Date, time and scale number, the cells every row the tool stamps begins with.
bool isStamp(const Cells& cells) {
    return shaped(cells[0], "9999-99-99") && shaped(cells[1], "99:99:99") &&
           isDigits(cells[2], 2) && cells[2].size() == 2;
}

}  // namespace

bool isLoggedRow(const Cells& cells) {
    return cells.size() == 5 && isStamp(cells) && isWeight(cells[3]) && isWeight(cells[4]);
}

JournalRow journalRowOf(const Cells& cells) {
    if (isLoggedRow(cells)) {
        return JournalRow::print;
    }
    if (cells.size() == 4 && isStamp(cells) && isWeight(cells[3], 24)) {
        return JournalRow::total;
    }
    if (cells.size() == 4 && cells[0].empty() && cells[1].empty() && isDigits(cells[2], 6) &&
        isWeight(cells[3])) {
        return JournalRow::item;
    }
    return JournalRow::foreign;
}

}  // namespace kav
