// A spreadsheet's sheet: a header row and cells that know numbers, dates and times from text.
#pragma once

#include <string>
#include <vector>

namespace kav {

// One cell as a spreadsheet shows it: the CSV files hold texts only, a sheet knows numbers,
// dates and times apart from text.
struct SheetCell {
    enum class Kind { empty, text, number, date, time };
    Kind kind = Kind::empty;
    std::string text;   // text cells; for dates and times the text they were read from
    double number = 0;  // number cells
    int decimals = 0;   // number cells are shown with this many decimals
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::string format;  // dates and times: the form they are shown in ("yyyy-mm-dd")

    bool operator==(const SheetCell&) const = default;
};

// A sheet of one file: a header row in the operator's language, then the rows.
struct Sheet {
    std::string name;
    std::vector<std::string> header;
    std::vector<std::vector<SheetCell>> rows;
};

}  // namespace kav
