// The CSV files: a stored record's row, the one form of every row, and saves, rescues, appends.
#include "records/csv_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "records/stored_record.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;

Row exampleRowWith(const std::string& cell4, const std::string& cell6) {
    return {"'AB017", "05.03.24AB", "07:04:09", cell4, "kg", cell6, "ABCDE", "'XYZXYZXYZXYZXYZX"};
}

TEST(StoredRecordRow, ConvertsEachFieldAsTheFileExpects) {
    struct Case {
        const char* name;
        char sign;
        std::string field4, field6;
        Row row;
    };
    const Case cases[] = {
        {"the example", '-', " 12.50", "00.00", exampleRowWith("-12.5", "0.0")},
        {"no sign", ' ', "120.00", " 1.25", exampleRowWith("120.0", "1.25")},
        {"six zeros", ' ', "000000", "00000", exampleRowWith("0.0", "0.0")},
        {"six zeros signed", '-', "000000", "00000", exampleRowWith("-0.0", "0.0")},
        {"any sign character", '+', "  0.50", "0.001", exampleRowWith("+0.5", "0.001")},
        {"exponent form", ' ', "0.0000", "1e-05", exampleRowWith("0.0", "1e-05")},
    };
    for (const auto& c : cases) {
        const std::string record =
            storedRecord("AB017", "05.03.24AB", "07:04:09", c.sign, c.field4, "kg", c.field6);
        EXPECT_EQ(storedRecordRow(record), c.row) << c.name;
    }
}

TEST(StoredRecordRow, BlanksInsideFieldsMakeFurtherCells) {
    const std::string record = storedRecord("AB017", "05.03.24AB", "07:04:09", '-', " 12.50", "kg",
                                            "00.00", "ABCDE", "XYZ XYZ XYZ XYZ1");
    EXPECT_THAT(storedRecordRow(record),
                ElementsAre("'AB017", "05.03.24AB", "07:04:09", "-12.5", "kg", "0.0", "ABCDE",
                            "'XYZ", "XYZ", "XYZ", "XYZ1"));
}

TEST(StoredRecordRow, NumbersInTheirShortestExactForm) {
    const std::pair<const char*, const char*> cases[] = {
        {" 12.50", "12.5"}, {"120.00", "120.0"},  {"  .5  ", "0.5"},  {"0.0000", "0.0"},
        {"1e-5", "1e-05"},  {"0.0001", "0.0001"}, {"-00.10", "-0.1"}, {"  +7", "7.0"},
    };
    for (const auto& [field, text] : cases) {
        EXPECT_EQ(decimalText(field), text) << field;
    }
    for (const char* bad : {"12,50", "  abc ", "", "1.2.3", "0x10", "+-1"}) {
        EXPECT_THROW(decimalText(bad), RecordError) << bad;
    }
}

TEST(CsvRows, EveryCellQuotedInnerQuotesDoubledCrLf) {
    std::ostringstream out;
    writeRows(out, {{"a", "", "say \"hi\"", "1;2"}, {"x"}});
    EXPECT_EQ(out.str(), "\"a\";\"\";\"say \"\"hi\"\"\";\"1;2\"\r\n\"x\"\r\n");
}

// Catches a reader that splits at quoted semicolons, loses empty cells or a row cut short.
TEST(CsvRows, ReadsBackWhatWasWritten) {
    const std::vector<Row> rows = {
        {"a", "", "say \"hi\"", "1;2"}, {"", "", "1", "12.5"}, {"x"}, {"line\nbreak"}};
    std::ostringstream out;
    writeRows(out, rows);
    std::istringstream in(out.str());
    EXPECT_EQ(readRows(in), rows);

    std::istringstream cutShort("\"a\";\"b\"\r\n\"c\";\"d");
    EXPECT_EQ(readRows(cutShort), (std::vector<Row>{{"a", "b"}, {"c", "d"}}));
    std::istringstream empty("");
    EXPECT_TRUE(readRows(empty).empty());
}

TEST(CsvRows, CellsOfSplitsAtEverySingleBlank) {
    EXPECT_THAT(cellsOf("a b"), ElementsAre("a", "b"));
    EXPECT_THAT(cellsOf("  1 250"), ElementsAre("", "", "1", "250"));
    EXPECT_THAT(cellsOf("a  b "), ElementsAre("a", "", "b", ""));
    EXPECT_THAT(cellsOf(""), ElementsAre(""));
}

TEST(CsvFiles, SaveNeverReplacesAFileOfTheSameSecond) {
    ScratchDir folder;
    const std::string stamp = "2024-06-10-06-13-20";
    const std::string dir = folder.path().string();
    EXPECT_EQ(saveRows(dir, stamp, "", {{"1"}}).file, folder.file(stamp + ".csv"));
    EXPECT_EQ(saveRows(dir, stamp, "", {{"2"}}).file, folder.file(stamp + "-2.csv"));
    EXPECT_EQ(saveRows(dir, stamp, "", {{"3"}}).file, folder.file(stamp + "-3.csv"));
    EXPECT_EQ(saveRows(dir, stamp, "-rescued", {{"4"}}).file, folder.file(stamp + "-rescued.csv"));
    // Only whole files under a read-out's name, and no partial one left.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
    }
    EXPECT_EQ(readFile(folder.file(stamp + ".csv")), "\"1\"\r\n");
    EXPECT_EQ(readFile(folder.file(stamp + "-3.csv")), "\"3\"\r\n");
}

// A crash in the middle of a read-out's file leaves "<name>.csv.part": its whole rows get the
// rescued name, a cut row is dropped, and a new save of the same second never touches it.
TEST(CsvFiles, APartialFileACrashLeftIsRescuedWithItsWholeRows) {
    ScratchDir folder;
    const std::string stamp = "2024-06-10-06-13-20";
    writeFile(folder.file(stamp + ".csv.part"), "\"1\";\"a\"\r\n\"2\";\"b\"\r\n\"3\";\"c");
    EXPECT_EQ(saveRows(folder.path().string(), stamp, "", {{"new"}}).file,
              folder.file(stamp + ".csv"));
    EXPECT_EQ(readFile(folder.file(stamp + ".csv.part")).size(), 24u);

    const FileMark rescued = rescuePartial(folder.file(stamp + ".csv.part"));
    EXPECT_EQ(rescued.file, folder.file(stamp + "-rescued.csv"));
    EXPECT_EQ(readFile(rescued.file), "\"1\";\"a\"\r\n\"2\";\"b\"\r\n");
    EXPECT_EQ(rescued.end, 18u);
    EXPECT_EQ(rescued.lastRow, "\"2\";\"b\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file(stamp + ".csv.part")));

    // Not one whole row: nothing to keep.
    writeFile(folder.file(stamp + "-2.csv.part"), "\"1\";\"a");
    EXPECT_EQ(rescuePartial(folder.file(stamp + "-2.csv.part")).file, "");
    EXPECT_FALSE(std::filesystem::exists(folder.file(stamp + "-2.csv.part")));
}

TEST(CsvFiles, AppendCreatesThenAppends) {
    ScratchDir folder;
    appendRows(folder.path().string(), "KAV.csv", {{"a"}});
    const FileMark mark = appendRows(folder.path().string(), "KAV.csv", {{"b", "c"}});
    EXPECT_EQ(mark.file, folder.file("KAV.csv"));
    EXPECT_EQ(readFile(folder.file("KAV.csv")), "\"a\"\r\n\"b\";\"c\"\r\n");
    // Where the rows end and the last of them: the history's mark of the file.
    EXPECT_EQ(mark.end, 14u);
    EXPECT_EQ(mark.lastRow, "\"b\";\"c\"\r\n");
}

TEST(CsvFiles, AFolderThatCannotHoldFilesIsAnError) {
    ScratchDir folder;
    const std::string notAFolder = folder.file("plain-file");
    writeFile(notAFolder, "x");
    EXPECT_THROW(saveRows(notAFolder, "stamp", "", {{"1"}}), CsvError);
    EXPECT_THROW(appendRows(notAFolder, "data.csv", {{"1"}}), CsvError);
    EXPECT_THROW(appendRows(folder.file("missing"), "data.csv", {{"1"}}), CsvError);
}

}  // namespace
}  // namespace kav::testing
