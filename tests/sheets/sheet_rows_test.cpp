// The spreadsheets' rows: each CSV row's cells with their types, numbers, dates and times.
#include "sheets/sheet_rows.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

using Kind = SheetCell::Kind;

// What the cells of a row turned into, one letter a cell: t text, n number, d date, h time,
// - empty; numbers with their decimals ("n2").
std::string kindsOf(const std::vector<SheetCell>& cells) {
    std::string kinds;
    for (const SheetCell& cell : cells) {
        if (!kinds.empty()) {
            kinds += ' ';
        }
        switch (cell.kind) {
            case Kind::empty:
                kinds += '-';
                break;
            case Kind::text:
                kinds += 't';
                break;
            case Kind::number:
                kinds += "n" + std::to_string(cell.decimals);
                break;
            case Kind::date:
                kinds += 'd';
                break;
            case Kind::time:
                kinds += 'h';
                break;
        }
    }
    return kinds;
}

// Catches rows of the journal and the datalogger that lose their types: a scale number that
// became a number, a weight that stayed text, dates read as text.
TEST(JournalSheet, EachRowOfKavCsvAndDataCsvGetsItsTypes) {
    struct Case {
        const char* name;
        Row row;
        std::string kinds;
    };
    const Case cases[] = {
        {"print row", {"2024-06-10", "07:04:09", "01", "12.50", "0.00"}, "d h t n2 n2"},
        {"total header", {"2024-06-10", "07:04:09", "01", "25.0"}, "d h t n1"},
        {"total item", {"", "", "1", "12.5"}, "- - n0 n1"},
        {"negative weight", {"2024-06-10", "07:04:09", "07", "-0.5", "0"}, "d h t n1 n0"},
        {"scale's own text", {"2024-06-10", "07:04:09", "01", "----", "0.0"}, "d h t t n1"},
        {"no date", {"10/06/24", "7:04", "01", "1.0", "0.0"}, "t t t n1 n1"},
        {"impossible date and time", {"2024-13-10", "25:00:00", "01", "1", "0"}, "t t t n0 n0"},
    };
    for (const auto& c : cases) {
        const Sheet sheet = journalSheet("KAV", {c.row});
        ASSERT_EQ(sheet.rows.size(), 1u) << c.name;
        EXPECT_EQ(kindsOf(sheet.rows[0]), c.kinds) << c.name;
    }
    const Sheet sheet = journalSheet("data", {{"2024-06-10", "07:04:09", "01", "12.50", "0.00"}});
    EXPECT_EQ(sheet.rows[0][2].text, "01");
    EXPECT_EQ(sheet.rows[0][0].year, 2024);
    EXPECT_EQ(sheet.rows[0][0].day, 10);
    EXPECT_DOUBLE_EQ(sheet.rows[0][3].number, 12.5);
    EXPECT_EQ(sheet.header.size(), 5u);
}

// Catches read-out cells that keep their apostrophes, a lot number cut in two, and weights
// shown with fewer decimals than the scale sent.
TEST(ReadoutSheet, ApostrophesGoFieldsWithBlanksJoinNumbersKeepTheScalesDecimals) {
    struct Case {
        const char* name;
        Row row;
        int scaleDecimals;
        std::string kinds;
        std::string first, last;
    };
    const Case cases[] = {
        {"eight fields",
         {"'AB017", "05.03.2024", "07:04:09", "-12.5", "kg", "0.0", "ABCDE", "'XYZXYZ"},
         2,
         "t d h n2 t n2 t t",
         "AB017",
         "XYZXYZ"},
        {"blank in the lot",
         {"'AB018", "05.03.2024", "07:04:09", "12.25", "kg", "1.5", "ABCDE", "'LOT", "12"},
         0,
         "t d h n2 t n2 t t",
         "AB018",
         "LOT 12"},
        {"scale's date in its own form",
         {"'AB019", "05.03.24AB", "07:04:09", "1.0", "kg", "0.0", "ABCDE", "'X"},
         0,
         "t t h n2 t n2 t t",
         "AB019",
         "X"},
        {"blank in an early field shifts the cells",
         {"'AB020", "05.03.2024", "07:04", "09", "1.0", "kg", "0.0", "ABCDE", "'X"},
         1,
         "t t t t t t t t t",
         "AB020",
         "X"},
    };
    for (const auto& c : cases) {
        const Sheet sheet =
            readoutSheet("2024-06-10-07-04-09", {c.row, {"'A", "", "", "0.25"}}, c.scaleDecimals);
        ASSERT_EQ(sheet.rows.size(), 2u) << c.name;
        EXPECT_EQ(kindsOf(sheet.rows[0]), c.kinds) << c.name;
        EXPECT_EQ(sheet.rows[0].front().text, c.first) << c.name;
        EXPECT_EQ(sheet.rows[0].back().text, c.last) << c.name;
    }
    EXPECT_EQ(readoutSheet("r", {}, 0).header.size(), 8u);
}

TEST(SheetCells, NumbersDatesAndTimesFromTheirTexts) {
    EXPECT_EQ(numberCell("+0.5").kind, Kind::number);
    EXPECT_EQ(numberCell("1e-05").kind, Kind::number);
    for (const char* text : {"", "12,5", "inf", "nan", "1.2.3", "x1"}) {
        EXPECT_EQ(numberCell(text).kind, text[0] == '\0' ? Kind::empty : Kind::text) << text;
    }
    EXPECT_EQ(dateCell("10.06.2024").format, "dd.mm.yyyy");
    EXPECT_EQ(dateCell("2024-06-10").format, "yyyy-mm-dd");
    EXPECT_EQ(dateCell("2024-06-1x").kind, Kind::text);
    // A day the month does not have stays text rather than become a day of the next month.
    EXPECT_EQ(dateCell("2024-02-31").kind, Kind::text);
    EXPECT_EQ(dateCell("31.04.2024").kind, Kind::text);
    EXPECT_EQ(dateCell("29.02.2024").kind, Kind::date);
    EXPECT_EQ(timeCell("23:59:59").kind, Kind::time);
    EXPECT_EQ(timeCell("23:60:00").kind, Kind::text);
    EXPECT_EQ(decimalsOf("12.50"), 2);
    EXPECT_EQ(decimalsOf("-3"), 0);
}

}  // namespace
}  // namespace kav::testing
