#include "sheets/spreadsheets.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/tool/paths.h"
#include "core/tool/tool.h"
#include "records/csv_file.h"
#include "records/file_reports.h"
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

bool spreadsheetchosen(const ToolState& state) {
    return extendedChoice(state.extendedsettings, "spreadsheet");
}

void togglespreadsheet(Tool& tool) {
    const bool on = flipChoice(tool.state.extendedsettings, "spreadsheet");
    tool.debug(on ? "Spreadsheets beside read-outs on" : "Spreadsheets beside read-outs off");
}

// Reading the CSV file and writing the workbook are the disk thread's; "saved" comes after.
void writejournalsheets(Tool& tool) {
    const std::string folder = tool.state.settings.get("folder");
    for (const std::string_view name : journalfiles) {
        const std::string csv = pathIn(folder, name);
        const std::string xlsx = xlsxPathOf(csv);
        tool.state.disk.run(
            [csv, xlsx] { writeXlsx(xlsx, journalSheet(stemOf(csv), readCsv(csv))); },
            [&tool, xlsx](std::exception_ptr failure) {
                if (failure) {
                    reportfileerror(tool.operatorLog(), failure);
                } else {
                    reportsaved(tool.operatorLog(), xlsx);
                }
            });
    }
}

void ReadoutSheets::readoutSaved(const ReadoutSaved& readout) {
    if (!spreadsheetchosen(tool_.state)) {
        return;
    }
    const std::string xlsx = xlsxPathOf(readout.file);
    // The file's numbers are in their shortest form; the live weight shows the scale's decimals.
    const auto shown = Decimal::parse(tool_.state.line.weight);
    const int scaleDecimals = shown ? shown->places : 0;
    Tool& tool = tool_;
    tool.state.disk.run([xlsx, sheet = readoutSheet(stemOf(readout.file), readout.rows,
                                                    scaleDecimals)] { writeXlsx(xlsx, sheet); },
                        [&tool, xlsx](std::exception_ptr failure) {
                            if (failure) {
                                reportfileerror(tool.operatorLog(), failure);
                            } else {
                                reportsaved(tool.operatorLog(), xlsx);
                            }
                        });
}

}  // namespace kav
