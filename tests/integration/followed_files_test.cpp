// The files the history follows, with the real binary and the simulated scale: a read-out folder
// spelt ".", relative or through a link is followed once, and rows that are not the tool's own
// (a weight cell of megabytes, rows of other forms) stay out of the history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "history/history_connection.h"
#include "history/history_database.h"
#include "support/tool_folder_test.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::regex readoutName(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-rescued)?(-\d+)?\.csv)");
const std::string ownRow = "\"2027-01-04\";\"06:45:10\";\"01\";\"12.50\";\"0.00\"\r\n";

class FollowedFilesTest : public ToolFolderTest {
  protected:
    std::size_t count(EntryKind kind) const {
        HistoryConnection connection(std::make_shared<HistoryPlace>(file("kav-history.sqlite")));
        const auto page = connection.after(0, 10000000);
        EXPECT_TRUE(page) << connection.problem();
        if (!page) {
            return 0;
        }
        return static_cast<std::size_t>(
            std::count_if(page->entries.begin(), page->entries.end(),
                          [kind](const auto& entry) { return entry.kind == kind; }));
    }
    std::size_t readoutFiles() const {
        std::size_t files = 0;
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            files += std::regex_match(item.path().filename().string(), readoutName) ? 1 : 0;
        }
        return files;
    }
};

// The folder as ".", as a relative path to the working directory and as a link to it, also
// spelt another way at the restarts than at the read-out (as a history kept by an older version
// knows its files): every read-out is in the history once (each was taken in twice, under two
// spellings).
TEST_F(FollowedFilesTest, AReadOutIsInTheHistoryOnceHoweverItsFolderIsSpelt) {
    fs::create_directory_symlink(scratch.path(), scratch.path() / "link");
    const std::string relative = "../" + scratch.path().filename().string();
    const std::pair<std::string, std::string> cases[] = {
        {".", "."},    {relative, relative}, {file("link"), file("link")},
        {".", home()}, {file("link"), "."},  {home(), relative},
    };
    scale = std::make_unique<SimulatedScale>(home(), std::vector<std::string>{"--records", "4"});
    for (const auto& [readoutFolder, restartFolder] : cases) {
        SCOPED_TRACE(readoutFolder + " then " + restartFolder);
        for (const auto& item : fs::directory_iterator(scratch.path())) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("kav-history") || std::regex_match(name, readoutName)) {
                fs::remove(item.path());
            }
        }
        writeSettings(0, readoutFolder);
        startAndStop();
        auto readOut = start({"--read-out"});
        ASSERT_TRUE(eventually([&] { return !readOut->running(); }, 60s)) << readOut->errors();
        ASSERT_EQ(readoutFiles(), 1u) << readOut->errors();
        startAndStop();
        writeSettings(0, restartFolder);
        startAndStop();
        startAndStop();
        EXPECT_EQ(count(EntryKind::readoutSummary), 1u);
        EXPECT_EQ(count(EntryKind::readoutRow), 4u);
    }
}

// Beyond the history's mark: a row with a weight cell of 50 MB and rows of other forms. None is
// taken in, the log names each with its file and offset, the file keeps them, the feed's pages
// stay small, and the tool's own rows around them are taken in.
TEST_F(FollowedFilesTest, RowsNotOfTheToolsFormStayOutOfTheHistory) {
    scale = std::make_unique<SimulatedScale>(home());
    writeSettings(0);
    writeFile(file("data.csv"), ownRow);
    startAndStop();
    const std::string huge =
        "\"2027-01-04\";\"06:45:11\";\"01\";\"" + std::string(50 << 20, '7') + "\";\"0.00\"\r\n";
    const std::string foreign[] = {
        huge,
        "\"2027-01-04\";\"06:45:12\";\"01\";\"12,50\";\"0.00\"\r\n",
        "\"2027-01-04\";\"06:45:13\";\"01\";\"12.50\"\r\n",
        "root:x:0:0:root:/root:/bin/bash\n",
    };
    std::string text = ownRow + ownRow;
    std::vector<std::size_t> offsets;
    for (const std::string& row : foreign) {
        offsets.push_back(text.size());
        text += row;
    }
    text += ownRow;
    writeFile(file("data.csv"), text);

    auto tool = startServing();
    const std::string page = fetch("/api/records?since=0&limit=1000");
    EXPECT_LT(page.size(), 64u * 1024) << page.substr(0, 200);
    EXPECT_EQ(tool->terminate(), 0) << tool->errors();
    for (const std::size_t offset : offsets) {
        EXPECT_THAT(tool->output(),
                    HasSubstr(file("data.csv") +
                              ": a row not of the tool's form left out of the history, at byte " +
                              std::to_string(offset)));
    }
    EXPECT_EQ(count(EntryKind::record), 2u);
    EXPECT_EQ(readFile(file("data.csv")), text);
    // Named once: the next start follows from beyond them.
    auto again = startServing();
    EXPECT_EQ(again->terminate(), 0);
    EXPECT_THAT(again->output(), ::testing::Not(HasSubstr("not of the tool's form")));
    EXPECT_EQ(count(EntryKind::record), 2u);
}

}  // namespace
}  // namespace kav::testing
