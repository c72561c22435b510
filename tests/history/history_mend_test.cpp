// The history's catch-up at start meeting files a power cut damaged: data.csv and KAV.csv mended
// with the marks following, read-outs written again from the history's entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/tool/clock.h"
#include "history/history_connection.h"
#include "history/history_writer.h"
#include "records/csv_file.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::string cutRow = "\"2027-01-04\";\"06:4";

Row logRow(int n) {
    return {"2027-01-04", "06:45:" + std::to_string(10 + n), "01", std::to_string(n) + ".5", "0.0"};
}

class HistoryMendTest : public ::testing::Test {
  protected:
    std::unique_ptr<HistoryWriter> writer(bool following) {
        HistoryWriter::Sources sources;
        if (following) {
            sources = [this] { return HistorySources{folder, folder, "kg"}; };
        }
        return std::make_unique<HistoryWriter>(
            history, [this](const std::string& line) { reported.push_back(line); },
            [this] { return now; }, sources);
    }
    // A start of the tool: the writer opens the history and compares the files with its marks.
    std::vector<std::string> start() {
        reported.clear();
        writer(true);
        return reported;
    }
    std::size_t entryCount() {
        HistoryConnection reader(std::make_shared<HistoryPlace>(history));
        const auto page = reader.after(0, 100000);
        EXPECT_TRUE(page) << reader.problem();
        return page ? page->entries.size() : 0;
    }
    std::string asideName(const std::string& path) const {
        return path + ".damaged-" + formatTime(SystemClock().localTime(now), "%Y-%m-%d-%H-%M-%S");
    }

    ScratchDir scratch;
    std::string folder = scratch.path().string();
    fs::path history = scratch.path() / "kav-history.sqlite";
    double now = 1798958752.0;
    std::vector<std::string> reported;
};

// A data.csv or KAV.csv a power cut damaged is mended before its mark is compared, and the
// mark follows the mended file: catches rows after the mark left out, a mark beyond the new end
// taken for a change by hand (or kept, so every later row is missed), and a mended file found
// changed again at the next start.
TEST_F(HistoryMendTest, AMendedFileIsFollowedFromItsWholeRows) {
    struct Case {
        const char* name;
        const char* file;
        int rows;         // rows written
        int told;         // of them, those the history holds (a crash kept the others from it)
        int lost;         // of them, the last ones a power cut left as NUL bytes
        std::string cut;  // a row cut short after them
        int takenIn;      // rows the catch-up takes in
        bool markBeyond;  // the history holds rows the mended file lost
    };
    const Case cases[] = {
        {"NULs after a row the history lacks", "data.csv", 2, 1, 0, std::string(512, '\0'), 1,
         false},
        {"a journal row cut after the mark", "KAV.csv", 2, 2, 0, cutRow, 0, false},
        {"the history's last row lost to NULs", "data.csv", 2, 2, 1, "", 0, true},
        {"NULs after a cut row", "KAV.csv", 1, 1, 0, cutRow + std::string(9, '\0'), 0, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(scratch.path());
        fs::create_directories(scratch.path());
        const std::string path = pathIn(folder, c.file);
        std::string whole;  // the rows that reached the disk
        {
            auto running = writer(false);
            for (int n = 0; n < c.rows; ++n) {
                const FileMark mark = appendRows(folder, c.file, {logRow(n)});
                if (n < c.told && std::string(c.file) == "data.csv") {
                    running->recordLogged({0, "t", std::to_string(n), "0.0", "kg", mark});
                } else if (n < c.told) {
                    running->journalWritten({"print", {logRow(n)}, mark});
                }
                if (n < c.rows - c.lost) {
                    whole += mark.lastRow;
                }
            }
        }
        const std::string tail = std::string(readFile(path).size() - whole.size(), '\0') + c.cut;
        writeFile(path, whole + tail);
        const std::size_t before = entryCount();

        std::vector<std::string> notes = {
            path + ": damaged at its end (a power cut?): " + std::to_string(tail.size()) +
            " bytes set aside as " + asideName(path)};
        if (c.markBeyond) {
            notes.push_back(path +
                            ": the history holds rows lost at its end: the history follows its "
                            "new end");
        }
        if (c.takenIn > 0) {
            notes.push_back(std::to_string(c.takenIn) + " row(s) taken into the history from " +
                            path);
        }
        EXPECT_THAT(start(), ElementsAreArray(notes)) << c.name;
        EXPECT_EQ(readFile(path), whole) << c.name;
        EXPECT_EQ(readFile(asideName(path)), tail) << c.name;
        EXPECT_EQ(entryCount(), before + static_cast<std::size_t>(c.takenIn)) << c.name;

        // The next row, a crash before its entry: the next start takes it in after the mark.
        appendRows(folder, c.file, {logRow(9)});
        EXPECT_THAT(start(), ElementsAre("1 row(s) taken into the history from " + path)) << c.name;
    }
}

// A read-out the history knows that a power cut emptied or cut is written again from its entries
// byte for byte, the damaged file set aside first; one the history can no longer write, or that
// was changed by hand, is not: catches rows that do not come back as they were saved (quotes,
// characters beyond ASCII), a damaged file lost instead of kept, a file changed by hand
// overwritten, and a file looked at again at every start.
TEST_F(HistoryMendTest, ADamagedReadOutIsWrittenAgainFromTheHistory) {
    const std::vector<Row> rows = {
        {"'AB017", "05.03.24AB", "07:04:09", "-12.5", "kg", "0.0", "Zürich \"A\"", "'XYZ"},
        {"'AB018", "05.03.24AB", "07:04:10", "3.25", "kg", "0.5", "", "'XYZ"},
        {"'AB019", "05.03.24AB", "07:04:11", "120.0", "kg", "0.0", "\\;", "'XYZ"},
    };
    enum class Outcome { writtenAgain, notHeld, leftAlone };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& saved, const std::string& lastRow)> damage;
        bool pruned;  // the history's entries of it are gone
        Outcome outcome;
    };
    const Case cases[] = {
        {"emptied", [](const std::string&, const std::string&) { return std::string(); }, false,
         Outcome::writtenAgain},
        {"cut in its last row",
         [](const std::string& saved, const std::string&) {
             return saved.substr(0, saved.size() - 7);
         },
         false, Outcome::writtenAgain},
        {"NULs where its last row was",
         [](const std::string& saved, const std::string& last) {
             return saved.substr(0, saved.size() - last.size()) + std::string(last.size(), '\0');
         },
         false, Outcome::writtenAgain},
        {"emptied, its entries pruned",
         [](const std::string&, const std::string&) { return std::string(); }, true,
         Outcome::notHeld},
        {"its first row taken out by hand",
         [](const std::string& saved, const std::string&) {
             return saved.substr(saved.find('\n') + 1);
         },
         false, Outcome::leftAlone},
    };
    for (const Case& c : cases) {
        fs::remove_all(scratch.path());
        fs::create_directories(scratch.path());
        const FileMark mark = saveRows(folder, "2027-01-04-06-45-52", "", rows);
        writer(false)->readoutSaved({mark.file, rows, 0, {}, mark});
        start();  // the history follows its files from now on
        const std::string saved = readFile(mark.file);
        const std::string damaged = c.damage(saved, mark.lastRow);
        writeFile(mark.file, damaged);
        if (c.pruned) {
            HistoryConnection(std::make_shared<HistoryPlace>(history)).prune(now + 1);
        }

        std::vector<std::string> notes;
        std::string after = damaged;
        if (c.outcome == Outcome::writtenAgain) {
            notes.push_back(mark.file +
                            ": cut or emptied (a power cut?), written again from the history: 3 "
                            "row(s)" +
                            (damaged.empty()
                                 ? std::string()
                                 : "; the damaged file set aside as " + asideName(mark.file)));
            after = saved;
        } else if (c.outcome == Outcome::notHeld) {
            notes.push_back(mark.file +
                            ": cut or emptied (a power cut?), but the history no longer holds its "
                            "rows");
        }
        EXPECT_THAT(start(), ElementsAreArray(notes)) << c.name;
        EXPECT_EQ(readFile(mark.file), after) << c.name;
        EXPECT_EQ(fs::exists(asideName(mark.file)),
                  c.outcome == Outcome::writtenAgain && !damaged.empty())
            << c.name;
        if (fs::exists(asideName(mark.file))) {
            EXPECT_EQ(readFile(asideName(mark.file)), damaged) << c.name;
        }
        EXPECT_FALSE(fs::exists(mark.file + ".part")) << c.name;
        EXPECT_THAT(start(), IsEmpty()) << c.name;
    }
}

}  // namespace
}  // namespace kav::testing
