// The spreadsheets: the .xlsx cells, a folder that refuses one, a read-out's sheet, the menu's.
#include "sheets/spreadsheets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "loop/main_loop.h"
#include "records/csv_file.h"
#include "records/readout_file.h"
#include "settings/catalog.h"
#include "sheets/sheet_rows.h"
#include "sheets/xlsx_file.h"
#include "sheets/xlsx_reader.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

constexpr double dayOf20240610 = 45453;  // days since 1899-12-30
constexpr double time070409 = (7 * 3600 + 4 * 60 + 9) / 86400.0;

// Catches what the issue saw in a spreadsheet program: weights as text, "01" turned into 1,
// dates and times as text, no header, a header that scrolls away.
TEST(XlsxFile, CellTypesAndValuesAsTheSheetXmlHoldsThem) {
    ScratchDir folder;
    const std::string path = folder.file("KAV.xlsx");
    writeXlsx(path, journalSheet("KAV", {{"2024-06-10", "07:04:09", "01", "12.50", "0.00"},
                                         {"2024-06-10", "07:04:09", "01", "25.0"},
                                         {"", "", "1", "12.5"}}));
    const XlsxReader sheet(path);

    EXPECT_EQ(sheet.type("A1"), "s");
    EXPECT_EQ(sheet.value("A1"), "Date");
    EXPECT_EQ(sheet.value("E1"), "Tare");

    EXPECT_EQ(sheet.type("A2"), "n");
    EXPECT_DOUBLE_EQ(std::stod(sheet.value("A2")), dayOf20240610);
    EXPECT_EQ(sheet.format("A2"), "yyyy-mm-dd");
    EXPECT_EQ(sheet.type("B2"), "n");
    EXPECT_NEAR(std::stod(sheet.value("B2")), time070409, 1e-9);
    EXPECT_EQ(sheet.format("B2"), "hh:mm:ss");
    EXPECT_EQ(sheet.type("C2"), "s");
    EXPECT_EQ(sheet.value("C2"), "01");
    EXPECT_EQ(sheet.type("D2"), "n");
    EXPECT_DOUBLE_EQ(std::stod(sheet.value("D2")), 12.5);
    EXPECT_EQ(sheet.format("D2"), "0.00");
    EXPECT_EQ(sheet.format("D3"), "0.0");
    // The Total item row: no date, its number a number.
    EXPECT_EQ(sheet.type("A4"), "");
    EXPECT_EQ(sheet.type("C4"), "n");

    EXPECT_THAT(sheet.sheetXml(), HasSubstr("ySplit=\"1\""));
    EXPECT_THAT(sheet.sheetXml(), HasSubstr("state=\"frozen\""));
    EXPECT_THAT(sheet.sheetXml(), HasSubstr("customWidth=\"1\""));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(XlsxFile, AFolderThatCannotTakeItIsAnErrorAndLeavesNothing) {
    ScratchDir folder;
    const std::string path = folder.file("missing/KAV.xlsx");
    try {
        writeXlsx(path, journalSheet("KAV", {{"1"}}));
        ADD_FAILURE() << "written into a folder that is not there";
    } catch (const SheetError& failure) {
        EXPECT_EQ(failure.what(), "No such file or directory: " + path);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

class Spreadsheets : public ::testing::Test {
  protected:
    ~Spreadsheets() override { installCatalog("none", "/nonexistent"); }

    Harness h;
    ReadoutSheets sheets{h.state.extendedValues.choices, h.state.line.weight, h.state.disk,
                         h.tool.operatorLog()};
};

TEST_F(Spreadsheets, AReadoutGetsAnXlsxBesideItOnlyWhenChosen) {
    h.state.events.add(sheets);
    const Row row = {"'AB017", "10.06.2024", "07:04:09", "-12.5", "kg",
                     "0.0",    "ABCDE",      "'LOT",     "7"};
    h.state.line.weight = "0.00";

    savereadoutrows(h.readouts(), {"2024-06-10-07-04-09", "", {row}, {}});
    EXPECT_TRUE(std::filesystem::exists(h.scratch.file("2024-06-10-07-04-09.csv")));
    EXPECT_FALSE(std::filesystem::exists(h.scratch.file("2024-06-10-07-04-09.xlsx")));

    flipSpreadsheets({h.state.extendedsettings, h.state.extendedValues.choices},
                     h.tool.operatorLog());
    EXPECT_TRUE(spreadsheetchosen(h.state));
    savereadoutrows(h.readouts(), {"2024-06-10-07-04-10", "", {row}, {}});
    const std::string xlsx = h.scratch.file("2024-06-10-07-04-10.xlsx");
    ASSERT_TRUE(std::filesystem::exists(xlsx));
    EXPECT_THAT(h.logLines(), Contains("data saved in " + xlsx));

    const XlsxReader sheet(xlsx);
    EXPECT_EQ(sheet.value("A2"), "AB017");
    EXPECT_EQ(sheet.format("B2"), "dd.mm.yyyy");
    EXPECT_EQ(sheet.type("D2"), "n");
    EXPECT_DOUBLE_EQ(std::stod(sheet.value("D2")), -12.5);
    // The live weight showed two decimals: the scale's.
    EXPECT_EQ(sheet.format("D2"), "0.00");
    EXPECT_EQ(sheet.value("H2"), "LOT 7");
    EXPECT_EQ(sheet.type("I2"), "");

    flipSpreadsheets({h.state.extendedsettings, h.state.extendedValues.choices},
                     h.tool.operatorLog());
    EXPECT_FALSE(spreadsheetchosen(h.state));
}

TEST_F(Spreadsheets, OnDemandKavAndDataBesideTheirCsvInTheOperatorsLanguage) {
    ASSERT_EQ(installCatalog("de", KAV_LOCALE_DIR), "");
    const std::string folder = h.scratch.path().string();
    appendRows(folder, "KAV.csv", {{"2024-06-10", "07:04:09", "01", "12.50", "0.00"}});

    writeJournalSheets(h.state.settings.get("folder"), h.state.disk, h.tool.operatorLog());
    const XlsxReader sheet(h.scratch.file("KAV.xlsx"));
    EXPECT_EQ(sheet.value("A1"), "Datum");
    EXPECT_EQ(sheet.value("C2"), "01");
    EXPECT_EQ(sheet.format("D2"), "0.00");
    // data.csv is not there yet: named with its path, and nothing is written for it.
    EXPECT_FALSE(std::filesystem::exists(h.scratch.file("data.xlsx")));
    const auto log = h.logLines();
    EXPECT_THAT(log, Contains(_("data saved in") + " " + h.scratch.file("KAV.xlsx")));
    EXPECT_THAT(log, Contains(HasSubstr(h.scratch.file("data.csv"))));
}

// Catches menu entries that the main loop does not follow.
TEST_F(Spreadsheets, TheMenuEntriesReachTheSettingAndTheFiles) {
    appendRows(h.scratch.path().string(), "data.csv",
               {{"2024-06-10", "07:04:09", "01", "1.5", "0.0"}});
    h.window.script(MenuEntry::spreadsheet);
    h.window.script(MenuEntry::writeSheets);
    const LoopConfig config{h.scratch.file("kav-com.xml"), ""};
    mainLoopPass(h.tool, config);
    EXPECT_TRUE(spreadsheetchosen(h.state));
    mainLoopPass(h.tool, config);
    EXPECT_TRUE(std::filesystem::exists(h.scratch.file("data.xlsx")));
}

}  // namespace
}  // namespace kav::testing
