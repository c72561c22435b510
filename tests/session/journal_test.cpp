// The journal's Print, Add and Total: rows in KAV.csv, exact sums, refusals and a failed folder.
#include "session/journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/receive_engine.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fake clock reads 2024-06-10 06:13:20 UTC; each shown word holds the display 1 s.
class JournalTest : public ::testing::Test {
  protected:
    JournalTest() {
        h.state.line.scalenumber = "01";
        h.state.settings.set("unit", "kg");
    }

    void weigh(const std::string& weight, const std::string& tare = "0") {
        h.state.line.weight = weight;
        h.state.line.taraweight = tare;
    }
    // A key pressed on the scale, and the live frames that follow it.
    void pressOnScale(const std::string& keyFrame) {
        h.connect();
        h.port.feed(onLine(keyFrame) + onLine(liveFrame()) + onLine(liveFrame()));
        h.drain();
    }
    std::string journal() const { return readFile(h.scratch.file("KAV.csv")); }
    void breakFolder() { h.state.settings.set("folder", h.scratch.file("missing")); }

    Harness h;
};

TEST_F(JournalTest, AddAddTotalWritesTheSumWithItsItems) {
    weigh("250");
    action_add(h.room());
    EXPECT_EQ(h.window[Element::flagAdd].background, "#FF0");
    EXPECT_TRUE(h.window[Element::total].enabled);
    EXPECT_FALSE(h.window[Element::print].enabled);
    weigh("500");
    action_add(h.room());
    action_total(h.room());

    EXPECT_EQ(journal(),
              "\"2024-06-10\";\"06:13:23\";\"01\";\"750\"\r\n"
              "\"\";\"\";\"1\";\"250\"\r\n"
              "\"\";\"\";\"2\";\"500\"\r\n");
    EXPECT_THAT(h.logLines(),
                ElementsAre("Add 250kg (Total: 250kg)", "Add 500kg (Total: 750kg)", "Total: 750kg",
                            "data saved in " + h.scratch.file("KAV.csv")));
    EXPECT_EQ(h.window[Element::flagAdd].background, "#000");
    EXPECT_TRUE(h.window[Element::print].enabled);
    EXPECT_FALSE(h.window[Element::total].enabled);
    EXPECT_TRUE(h.state.line.total.isZero());
    EXPECT_THAT(h.state.line.add, IsEmpty());
    EXPECT_EQ(h.clock.pauses, std::vector<double>(3, 1.0));
}

TEST_F(JournalTest, PrintWritesOneRowAndShowsPrint) {
    weigh("12.3", "1.5");
    action_print(h.room());
    EXPECT_EQ(journal(), "\"2024-06-10\";\"06:13:20\";\"01\";\"12.3\";\"1.5\"\r\n");
    EXPECT_EQ(h.window[Element::weight].text, "PRINT");
    EXPECT_THAT(h.logLines(), ElementsAre("data saved in " + h.scratch.file("KAV.csv")));
}

TEST_F(JournalTest, AddingZeroLightsTheLampButOpensNoSum) {
    h.window.setEnabled(Element::print, true);
    weigh("0");
    action_add(h.room());
    EXPECT_EQ(h.window[Element::flagAdd].background, "#FF0");
    EXPECT_TRUE(h.window[Element::print].enabled);
    EXPECT_FALSE(h.window[Element::total].enabled);
}

TEST_F(JournalTest, ASumBackAtZeroAllowsPrintAgain) {
    weigh("-250");
    action_add(h.room());
    weigh("250");
    action_add(h.room());
    EXPECT_TRUE(h.state.line.total.isZero());
    EXPECT_EQ(h.state.line.add.size(), 2u);
    action_print(h.room());
    EXPECT_EQ(h.logLines().back(), "data saved in " + h.scratch.file("KAV.csv"));
}

TEST_F(JournalTest, PrintIsRefusedWhileASumIsOpenAlsoFromTheScaleKey) {
    weigh("250");
    action_add(h.room());
    pressOnScale("\x02\x32\x32\x02\x32\x32");
    EXPECT_THAT(h.logLines(), ElementsAre("Add 250kg (Total: 250kg)", "print pressed on scale #01",
                                          "Error: save total-weight first"));
    EXPECT_FALSE(std::filesystem::exists(h.scratch.file("KAV.csv")));
}

TEST_F(JournalTest, TotalKeyWithNoSumOpenWritesAHeaderWithZero) {
    pressOnScale("\x02\x36\x36\x02\x36\x36");
    EXPECT_EQ(journal(), "\"2024-06-10\";\"06:13:21\";\"01\";\"0\"\r\n");
    EXPECT_THAT(h.logLines(), ElementsAre("total pressed on scale #01", "Total: 0kg",
                                          "data saved in " + h.scratch.file("KAV.csv")));
}

TEST_F(JournalTest, DecimalWeightsSumExactlyWithTheirMostPreciseDecimals) {
    struct Case {
        std::vector<std::string> weights;
        std::string total;
    };
    const Case cases[] = {
        {{"0.1", "0.2"}, "0.3"},   {{"12.3", "0.25"}, "12.55"}, {{"-0.50", "0.50"}, "0.00"},
        {{"250", "0.5"}, "250.5"}, {{"1.000", "2"}, "3.000"},
    };
    for (const auto& c : cases) {
        Harness fresh;
        fresh.state.line.scalenumber = "01";
        for (const auto& weight : c.weights) {
            fresh.state.line.weight = weight;
            action_add(fresh.room());
        }
        EXPECT_EQ(fresh.logLines().back(),
                  "Add " + c.weights.back() + "kg (Total: " + c.total + "kg)");
        action_total(fresh.room());
        EXPECT_NE(readFile(fresh.scratch.file("KAV.csv")).find(";\"" + c.total + "\"\r\n"),
                  std::string::npos);
    }
}

TEST_F(JournalTest, AWeightThatIsNoNumberChangesNothing) {
    weigh("Error");
    action_add(h.room());
    EXPECT_THAT(h.logLines(), ElementsAre("Add: \"Error\" is not a weight, nothing added"));
    EXPECT_THAT(h.state.line.add, IsEmpty());
    EXPECT_EQ(h.window[Element::flagAdd].background, "");
}

TEST_F(JournalTest, AnUnwritableFolderIsAFileErrorAndTotalKeepsTheSum) {
    breakFolder();
    weigh("250");
    action_print(h.room());
    // The operator reads why and where, not only that it failed.
    const std::string failure =
        "File-Error: No such file or directory: " + joined(h.scratch.file("missing"), "KAV.csv");
    EXPECT_THAT(h.logLines(), ElementsAre(failure));
    EXPECT_NE(h.window[Element::weight].text, "PRINT");

    action_add(h.room());
    action_total(h.room());
    EXPECT_EQ(h.logLines().back(), failure);
    EXPECT_EQ(h.state.line.total.text(), "250");
    EXPECT_EQ(h.state.line.add, std::vector<std::string>{"250"});
    EXPECT_EQ(h.window[Element::flagAdd].background, "#FF0");

    h.state.settings.set("folder", h.scratch.path().string());
    action_total(h.room());
    EXPECT_NE(journal().find("\"250\"\r\n\"\";\"\";\"1\";\"250\"\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kav::testing
