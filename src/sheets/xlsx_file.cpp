// A sheet written with libxlsxwriter: its number formats, column widths, then renamed into place.
#include "sheets/xlsx_file.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/tool/file_sync.h"
#include "core/tool/paths.h"
#include "format/local_time.h"

namespace kav {

namespace {

constexpr double widestColumn = 50;

// Characters, not bytes: a UTF-8 text's width in a column.
std::size_t charactersOf(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::size_t widthOf(const SheetCell& cell) {
    if (cell.kind == SheetCell::Kind::number) {
        const std::size_t whole = std::to_string(static_cast<long long>(cell.number)).size();
        return whole + (cell.decimals > 0 ? 1 + static_cast<std::size_t>(cell.decimals) : 0) +
               (cell.number < 0 && cell.number > -1 ? 1 : 0);
    }
    return charactersOf(cell.format.empty() ? cell.text : cell.format);
}

// A spreadsheet's date and time: days since 1899-12-30, the time as the fraction of a day (a
// time alone is one on day 0).
double serialOf(const SheetCell& cell) {
    double days = 0;
    if (cell.kind == SheetCell::Kind::date) {
        days = static_cast<double>(daysFromCivil(cell.year, static_cast<unsigned>(cell.month),
                                                 static_cast<unsigned>(cell.day)) -
                                   daysFromCivil(1899, 12, 30));
    }
    return days + (cell.hour * 3600 + cell.minute * 60 + cell.second) / 86400.0;
}

// The number formats of one workbook, made once each.
class Formats {
  public:
    explicit Formats(lxw_workbook* workbook) : workbook_(workbook) {}

    lxw_format* header() {
        if (header_ == nullptr) {
            header_ = workbook_add_format(workbook_);
            format_set_bold(header_);
        }
        return header_;
    }
    lxw_format* numeric(const std::string& form) {
        auto& format = numeric_[form];
        if (format == nullptr) {
            format = workbook_add_format(workbook_);
            format_set_num_format(format, form.c_str());
        }
        return format;
    }
    lxw_format* decimals(int count) {
        return numeric(count > 0 ? "0." + std::string(static_cast<std::size_t>(count), '0') : "0");
    }

  private:
    lxw_workbook* workbook_;
    lxw_format* header_ = nullptr;
    std::map<std::string, lxw_format*> numeric_;
};

lxw_error writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const SheetCell& cell,
                    Formats& formats) {
    switch (cell.kind) {
        case SheetCell::Kind::empty:
            return LXW_NO_ERROR;
        case SheetCell::Kind::text:
            return worksheet_write_string(sheet, row, column, cell.text.c_str(), nullptr);
        case SheetCell::Kind::number:
            return worksheet_write_number(sheet, row, column, cell.number,
                                          formats.decimals(cell.decimals));
        case SheetCell::Kind::date:
        case SheetCell::Kind::time:
            return worksheet_write_number(sheet, row, column, serialOf(cell),
                                          formats.numeric(cell.format));
    }
    return LXW_NO_ERROR;
}

// The sheet's name as a spreadsheet takes it: at most 31 characters, none of []:*?/\.
std::string sheetName(std::string name) {
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return std::string_view("[]:*?/\\").find(c) != std::string_view::npos; }, '-');
    return name.substr(0, 31);
}

void fill(lxw_workbook* workbook, const Sheet& sheet) {
    const std::string name = sheetName(sheet.name);
    lxw_worksheet* worksheet =
        workbook_add_worksheet(workbook, name.empty() ? nullptr : name.c_str());
    if (worksheet == nullptr) {
        throw std::runtime_error("no worksheet named \"" + name + "\"");
    }
    Formats formats(workbook);
    std::vector<std::size_t> widths;
    const auto widen = [&widths](std::size_t column, std::size_t width) {
        if (widths.size() <= column) {
            widths.resize(column + 1, 0);
        }
        widths[column] = std::max(widths[column], width);
    };
    for (std::size_t column = 0; column < sheet.header.size(); ++column) {
        worksheet_write_string(worksheet, 0, static_cast<lxw_col_t>(column),
                               sheet.header[column].c_str(), formats.header());
        widen(column, charactersOf(sheet.header[column]));
    }
    for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
        for (std::size_t column = 0; column < sheet.rows[row].size(); ++column) {
            const SheetCell& cell = sheet.rows[row][column];
            const lxw_error error = writeCell(worksheet, static_cast<lxw_row_t>(row + 1),
                                              static_cast<lxw_col_t>(column), cell, formats);
            if (error != LXW_NO_ERROR) {
                throw std::runtime_error(lxw_strerror(error));
            }
            widen(column, widthOf(cell));
        }
    }
    for (std::size_t column = 0; column < widths.size(); ++column) {
        const double width = std::min(widestColumn, static_cast<double>(widths[column]) + 2);
        worksheet_set_column(worksheet, static_cast<lxw_col_t>(column),
                             static_cast<lxw_col_t>(column), width, nullptr);
    }
    worksheet_freeze_panes(worksheet, 1, 0);
}

}  // namespace

void writeXlsx(const std::string& path, const Sheet& sheet) {
    const std::filesystem::path target = pathFromUtf8(path);
    const std::string partial = path + ".part";
    lxw_workbook* workbook = workbook_new(partial.c_str());
    if (workbook == nullptr) {
        throw SheetError("out of memory", path);
    }
    std::error_code ignored;
    try {
        fill(workbook, sheet);
    } catch (const std::runtime_error& failure) {
        workbook_close(workbook);
        std::filesystem::remove(pathFromUtf8(partial), ignored);
        throw SheetError(failure.what(), path);
    }
    errno = 0;
    if (const lxw_error error = workbook_close(workbook); error != LXW_NO_ERROR) {
        // The system's reason ("No space left on device") says more than the library's.
        const int cause = errno;
        std::filesystem::remove(pathFromUtf8(partial), ignored);
        throw SheetError(cause != 0 ? std::strerror(cause) : lxw_strerror(error), path);
    }
    // On the disk before it takes its name, and the name with it: "saved" holds after a power cut.
    if (!syncPath(pathFromUtf8(partial)) || !renameDurably(pathFromUtf8(partial), target)) {
        const int cause = errno;
        std::filesystem::remove(pathFromUtf8(partial), ignored);
        throw SheetError(std::strerror(cause), path);
    }
}

}  // namespace kav
