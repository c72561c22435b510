// The operator log's length: the newest lines kept, newest first, the start's lines dropped first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tool/constants.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

// The log of a run that lasts weeks keeps only its newest lines; each case says which
// lines must survive. Catches a log that grows for ever, drops the newest instead of the
// oldest, or cuts a line in two.
TEST(OperatorLog, KeepsTheNewestFiveThousandLinesNewestFirst) {
    struct Case {
        std::vector<std::string> texts;
        std::string newest;
        std::string oldest;
        std::size_t kept;
    };
    std::vector<std::string> numbered;
    for (int i = 1; i <= 5010; ++i) {
        numbered.push_back("line " + std::to_string(i));
    }
    const std::vector<std::string> exactlyFull(numbered.begin(), numbered.begin() + 5000);
    std::vector<std::string> endingInTwoLines(numbered.begin(), numbered.begin() + 4999);
    endingInTwoLines.push_back("first of two\nsecond of two");
    const Case cases[] = {
        {{"only"}, "only", "only", 1},
        {exactlyFull, "line 5000", "line 1", 5000},
        {numbered, "line 5010", "line 11", 5000},
        // A text with a newline is two lines of the pane.
        {endingInTwoLines, "first of two", "line 2", 5000},
    };
    for (const auto& c : cases) {
        Harness h;
        for (const auto& text : c.texts) {
            h.tool.log(text);
        }
        const std::vector<std::string> lines = h.logLines();  // oldest first
        ASSERT_EQ(lines.size(), c.kept) << c.newest;
        EXPECT_EQ(lines.back(), c.newest);
        EXPECT_EQ(lines.front(), c.oldest);
        EXPECT_EQ(h.state.messages.back(), '\n');
        EXPECT_EQ(h.state.messages.find("\n\n"), std::string::npos);
    }
}

TEST(OperatorLog, StartUpLinesCountAndDropOffFirst) {
    Harness h;
    h.state.messages = "settings problem\n";
    for (std::size_t i = 1; i < maxloglines; ++i) {
        h.tool.log("line " + std::to_string(i));
    }
    EXPECT_EQ(h.logLines().front(), "settings problem");
    h.tool.log("one more");
    const std::vector<std::string> lines = h.logLines();
    EXPECT_EQ(lines.size(), maxloglines);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "one more");
}

}  // namespace
}  // namespace kav::testing
