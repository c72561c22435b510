// The CSV files' texts read into typed cells, the journal's and the read-outs' rows into sheets.
#include "sheets/sheet_rows.h"

#include <algorithm>
#include <charconv>

#include "format/local_time.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// Digits of a fixed width at `from`; -1 when any of them is no digit.
int digitsAt(std::string_view text, std::size_t from, std::size_t width) {
    int value = 0;
    for (std::size_t i = from; i < from + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isDate(int year, int month, int day) {
    return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// The apostrophe in front of a read-out cell keeps a spreadsheet from reading the CSV cell as a
// number; a sheet has types of its own.
std::string withoutApostrophe(std::string text) {
    if (!text.empty() && text.front() == '\'') {
        text.erase(0, 1);
    }
    return text;
}

}  // namespace

SheetCell textCell(std::string text) {
    SheetCell cell;
    cell.kind = text.empty() ? SheetCell::Kind::empty : SheetCell::Kind::text;
    cell.text = std::move(text);
    return cell;
}

int decimalsOf(std::string_view text) {
    const auto point = text.find('.');
    if (point == std::string_view::npos) {
        return 0;
    }
    const auto end = text.find_first_not_of("0123456789", point + 1);
    return static_cast<int>((end == std::string_view::npos ? text.size() : end) - point - 1);
}

SheetCell numberCell(const std::string& text, int minimumDecimals) {
    std::string_view number = text;
    if (number.starts_with('+')) {
        number.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars also takes "inf" and "nan", which no scale sends.
    if (number.empty() || error != std::errc{} || end != number.data() + number.size() ||
        number.find_first_of("iInN") != std::string_view::npos) {
        return textCell(text);
    }
    SheetCell cell;
    cell.kind = SheetCell::Kind::number;
    cell.text = text;
    cell.number = value;
    cell.decimals = std::max(decimalsOf(number), minimumDecimals);
    return cell;
}

SheetCell dateCell(const std::string& text) {
    SheetCell cell;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        cell.year = digitsAt(text, 0, 4);
        cell.month = digitsAt(text, 5, 2);
        cell.day = digitsAt(text, 8, 2);
        cell.format = "yyyy-mm-dd";
    } else if (text.size() == 10 && text[2] == '.' && text[5] == '.') {
        cell.day = digitsAt(text, 0, 2);
        cell.month = digitsAt(text, 3, 2);
        cell.year = digitsAt(text, 6, 4);
        cell.format = "dd.mm.yyyy";
    }
    if (!isDate(cell.year, cell.month, cell.day)) {
        return textCell(text);
    }
    cell.kind = SheetCell::Kind::date;
    cell.text = text;
    return cell;
}

SheetCell timeCell(const std::string& text) {
    SheetCell cell;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return textCell(text);
    }
    cell.hour = digitsAt(text, 0, 2);
    cell.minute = digitsAt(text, 3, 2);
    cell.second = digitsAt(text, 6, 2);
    if (cell.hour < 0 || cell.hour > 23 || cell.minute < 0 || cell.minute > 59 || cell.second < 0 ||
        cell.second > 59) {
        return textCell(text);
    }
    cell.kind = SheetCell::Kind::time;
    cell.text = text;
    cell.format = "hh:mm:ss";
    return cell;
}

Sheet journalSheet(std::string name, const std::vector<Row>& rows) {
    Sheet sheet;
    sheet.name = std::move(name);
    sheet.header = {_("Date"), _("Time"), _("Scale"), _("Weight"), _("Tare")};
    for (const Row& row : rows) {
        std::vector<SheetCell> cells;
        // A Total item row: two empty cells, the item's number, the weight added.
        const bool item = row.size() >= 2 && row[0].empty() && row[1].empty();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i == 0) {
                cells.push_back(dateCell(row[i]));
            } else if (i == 1) {
                cells.push_back(timeCell(row[i]));
            } else if (i == 2) {
                cells.push_back(item ? numberCell(row[i]) : textCell(row[i]));
            } else {
                cells.push_back(numberCell(row[i]));
            }
        }
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

Sheet readoutSheet(std::string name, const std::vector<Row>& rows, int scaleDecimals) {
    Sheet sheet;
    sheet.name = std::move(name);
    sheet.header = {_("No."),  _("Date"), _("Time"),    _("Weight"),
                    _("Unit"), _("Tare"), _("Article"), _("Lot")};
    // Numbers of the file are written in their shortest form ("12.5"): the most decimals any of
    // them has is what the scale sent.
    int decimals = scaleDecimals;
    for (const Row& row : rows) {
        for (const std::size_t i : {std::size_t{3}, std::size_t{5}}) {
            if (row.size() > i) {
                decimals = std::max(decimals, decimalsOf(row[i]));
            }
        }
    }
    for (const Row& row : rows) {
        // The last field begins with the second apostrophe; blanks in it made further cells.
        std::size_t last = row.size();
        for (std::size_t i = 1; i < row.size(); ++i) {
            if (row[i].starts_with('\'')) {
                last = i;
                break;
            }
        }
        std::vector<SheetCell> cells;
        for (std::size_t i = 0; i < last; ++i) {
            const std::string& text = row[i];
            if (i == 0) {
                cells.push_back(textCell(withoutApostrophe(text)));
            } else if (last != 7) {
                // Blanks in the first fields shifted the cells: shown as they are.
                cells.push_back(textCell(text));
            } else if (i == 1) {
                cells.push_back(dateCell(text));
            } else if (i == 2) {
                cells.push_back(timeCell(text));
            } else if (i == 3 || i == 5) {
                cells.push_back(numberCell(text, decimals));
            } else {
                cells.push_back(textCell(text));
            }
        }
        if (last < row.size()) {
            std::string field = withoutApostrophe(row[last]);
            for (std::size_t i = last + 1; i < row.size(); ++i) {
                field += " " + row[i];
            }
            cells.push_back(textCell(std::move(field)));
        }
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

}  // namespace kav
