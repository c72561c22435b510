// The catch-up takes in only rows of the tool's own form, and follows each file once however
// its folder is spelt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "history/history_connection.h"
#include "history/history_writer.h"
#include "records/csv_file.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

const std::string ownRow = "\"2027-01-04\";\"06:45:10\";\"01\";\"12.50\";\"0.00\"\r\n";

class CatchUpFormsTest : public ::testing::Test {
  protected:
    // A start of the tool with the folder spelt as `spelt` and the working directory `working`.
    std::vector<std::string> start(const std::string& spelt, const std::string& working) {
        reported.clear();
        HistoryWriter writer(
            history, [this](const std::string& line) { reported.push_back(line); },
            [] { return 1798958752.0; },
            [spelt, working] {
                return HistorySources{spelt, working, "kg"};
            });
        return reported;
    }
    std::vector<HistoryConnection::Entry> entries() {
        HistoryConnection reader(std::make_shared<HistoryPlace>(history));
        const auto page = reader.after(0, 100000);
        EXPECT_TRUE(page) << reader.problem();
        return page ? page->entries : std::vector<HistoryConnection::Entry>{};
    }
    std::size_t count(EntryKind kind) {
        const auto all = entries();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [kind](const auto& entry) { return entry.kind == kind; }));
    }

    ScratchDir scratch;
    std::string folder = scratch.path().string();
    fs::path history = scratch.path() / "kav-history.sqlite";
    std::vector<std::string> reported;
};

// Rows beyond the mark that are not the datalogger's or the journal's (a weight of megabytes,
// cells too many or too few, numbers in other forms, a Total's item out of its block) are named
// with their offset and left in the file; the tool's own rows after them are taken in.
TEST_F(CatchUpFormsTest, OnlyRowsOfTheToolsFormAreTakenIn) {
    struct Case {
        const char* file;
        std::string foreign;
        EntryKind kind;
    };
    const std::string huge =
        "\"2027-01-04\";\"06:45:11\";\"01\";\"" + std::string(5 << 20, '7') + "\";\"0.00\"\r\n";
    const Case cases[] = {
        {"data.csv", huge, EntryKind::record},
        {"data.csv", "\"2027-01-04\";\"06:45:11\";\"01\";\"1,5\";\"0.00\"\r\n", EntryKind::record},
        {"data.csv", "\"2027-01-04\";\"06:45:11\";\"01\";\"1.5\"\r\n", EntryKind::record},
        {"data.csv", "\"2027-1-4\";\"06:45:11\";\"01\";\"1.5\";\"0\"\r\n", EntryKind::record},
        {"data.csv", "\"2027-01-04\";\"6:45\";\"1\";\"1.5\";\"0\";\"x\"\r\n", EntryKind::record},
        {"KAV.csv", huge, EntryKind::journal},
        {"KAV.csv", "\"\";\"\";\"1\";\"2.5\"\r\n", EntryKind::journal},
        {"KAV.csv", "root:x:0:0:root:/root:/bin/bash\n", EntryKind::journal},
    };
    for (const Case& c : cases) {
        fs::remove_all(scratch.path());
        fs::create_directories(scratch.path());
        const std::string path = pathIn(folder, c.file);
        start(folder, folder);
        writeFile(path, ownRow + c.foreign + ownRow);
        const auto notes = start(folder, folder);
        EXPECT_THAT(notes, Contains(path +
                                    ": a row not of the tool's form left out of the history, at "
                                    "byte " +
                                    std::to_string(ownRow.size())))
            << c.foreign.substr(0, 60);
        EXPECT_EQ(count(c.kind), 2u) << c.foreign.substr(0, 60);
        for (const auto& entry : entries()) {
            EXPECT_LT(entry.body.size(), 4096u);
        }
        EXPECT_EQ(readFile(path), ownRow + c.foreign + ownRow);
        // Named once: the mark follows the rows looked at.
        EXPECT_THAT(start(folder, folder), ::testing::IsEmpty()) << c.foreign.substr(0, 60);
    }
}

// A Total's block as the journal writes it is one entry.
TEST_F(CatchUpFormsTest, ATotalsBlockIsTakenInWhole) {
    const std::string path = pathIn(folder, "KAV.csv");
    start(folder, folder);
    writeFile(path,
              "\"2027-01-04\";\"06:45:10\";\"01\";\"3.75\"\r\n\"\";\"\";\"1\";\"1.25\"\r\n"
              "\"\";\"\";\"2\";\"2.50\"\r\n");
    EXPECT_THAT(start(folder, folder),
                ::testing::ElementsAre("3 row(s) taken into the history from " + path));
    const auto all = entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_THAT(all.front().body, HasSubstr("2.50"));
}

// The folder spelt through a link and as itself, and a history whose marks were kept under
// another spelling: every read-out, data.csv and KAV.csv followed once.
TEST_F(CatchUpFormsTest, AFileSpeltTwoWaysIsFollowedOnce) {
    const fs::path link = scratch.path() / "link";
    fs::create_directory_symlink(scratch.path(), link);
    start(folder, folder);
    writeFile(pathIn(folder, "2027-01-04-06-45-10.csv"), "\"'AB017\";\"1.0\"\r\n");
    writeFile(pathIn(folder, "data.csv"), ownRow);
    start(link.string(), folder);
    EXPECT_EQ(count(EntryKind::readoutSummary), 1u);
    EXPECT_EQ(count(EntryKind::record), 1u);
    start(folder, link.string());
    start(link.string(), link.string());
    appendRows(folder, "data.csv", {{"2027-01-04", "06:45:12", "01", "1.00", "0.00"}});
    start(folder, link.string());
    start(link.string(), folder);
    EXPECT_EQ(count(EntryKind::readoutSummary), 1u);
    EXPECT_EQ(count(EntryKind::record), 2u);
}

// A link to another file or a FIFO in the place of KAV.csv, data.csv or a read-out is read as no
// file: named, nothing of it taken in, and a FIFO nobody writes holds nothing up.
TEST_F(CatchUpFormsTest, ALinkOrAFifoInAFollowedFilesPlaceIsNoFile) {
    const std::string secret = (scratch.path() / "secret").string();
    start(folder, folder);
    writeFile(secret, ownRow + ownRow);
    fs::create_symlink(secret, pathIn(folder, "KAV.csv"));
    fs::create_symlink(secret, pathIn(folder, "2027-01-04-06-45-10.csv"));
    ASSERT_EQ(::mkfifo(pathIn(folder, "data.csv").c_str(), 0600), 0);
    const auto notes = start(folder, folder);
    for (const char* name : {"KAV.csv", "data.csv"}) {
        EXPECT_THAT(notes, Contains(HasSubstr(pathIn(folder, name) +
                                              ": not followed, it is no regular file")))
            << name;
    }
    EXPECT_THAT(entries(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace kav::testing
