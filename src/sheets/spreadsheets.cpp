// The spreadsheets beside the CSV files: the journal's on request, a read-out's when chosen.
#include "sheets/spreadsheets.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>

#include "core/tool/paths.h"
#include "records/csv_file.h"
#include "records/file_reports.h"
#include "settings/setting_changes.h"
#include "sheets/sheet_rows.h"
#include "sheets/xlsx_file.h"

namespace kav {

namespace {

constexpr std::string_view journalfiles[] = {"KAV.csv", logfilename};

// "/data/KAV.csv" -> "/data/KAV.xlsx"
std::string xlsxPathOf(const std::string& csvPath) {
    return utf8FromPath(pathFromUtf8(csvPath).replace_extension(".xlsx"));
}

std::string stemOf(const std::string& path) {
    return utf8FromPath(pathFromUtf8(path).stem());
}

std::vector<Row> readCsv(const std::string& path) {
    errno = 0;
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) {
        throw SheetError(std::strerror(errno != 0 ? errno : ENOENT), path);
    }
    return readRows(in);
}

}  // namespace

bool spreadsheetchosen(const ChoiceValues& choices) {
    return chosen(choices, Choice::spreadsheet);
}

bool spreadsheetchosen(const ToolState& state) {
    return spreadsheetchosen(state.extendedValues.choices);
}

void flipSpreadsheets(const Choices& choices, const OperatorLog& log) {
    toggleChoice(choices, log, Choice::spreadsheet);
}

namespace {

// The disk job's answer: "saved" or the file error, in the operator log.
std::function<void(std::exception_ptr)> reportWritten(const OperatorLog& log,
                                                      const std::string& xlsx) {
    return [log, xlsx](std::exception_ptr failure) {
        if (failure) {
            reportfileerror(log, failure);
        } else {
            reportsaved(log, xlsx);
        }
    };
}

}  // namespace

// Reading the CSV file and writing the workbook are the disk thread's; "saved" comes after.
void writeJournalSheets(const std::string& folder, DiskWork& disk, const OperatorLog& log) {
    for (const std::string_view name : journalfiles) {
        const std::string csv = pathIn(folder, name);
        const std::string xlsx = xlsxPathOf(csv);
        disk.run([csv, xlsx] { writeXlsx(xlsx, journalSheet(stemOf(csv), readCsv(csv))); },
                 reportWritten(log, xlsx));
    }
}

void ReadoutSheets::readoutSaved(const ReadoutSaved& readout) {
    if (!spreadsheetchosen(choices_)) {
        return;
    }
    const std::string xlsx = xlsxPathOf(readout.file);
    // The file's numbers are in their shortest form; the live weight shows the scale's decimals.
    const auto shown = Decimal::parse(weight_);
    const int scaleDecimals = shown ? shown->places : 0;
    disk_.run([xlsx, sheet = readoutSheet(stemOf(readout.file), readout.rows,
                                          scaleDecimals)] { writeXlsx(xlsx, sheet); },
              reportWritten(log_, xlsx));
}

}  // namespace kav
