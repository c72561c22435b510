// The JSON bodies of the entries, and what the tool tells its listeners in them.
#include "format/entry_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/readout_file.h"
#include "session/journal.h"
#include "session/receive_engine.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;

TEST(EventJson, NumberTextsStayAsTheFrameWroteThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.30", "12.30"}, {"-0.5", "-0.5"}, {"250", "250"},  {"0", "0"},     {"-0", "-0"},
        {"1e3", "1e3"},     {"012", "null"},  {"1.", "null"},  {".5", "null"}, {"", "null"},
        {"-", "null"},      {"12,3", "null"}, {"nan", "null"}, {"1 ", "null"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(jsonNumber(text), expected) << text;
    }
}

TEST(EventJson, FormsOfTheWeightARecordTheJournalAndAReadout) {
    const LiveWeight weight{"12.30", "1.0", "kg", "01",
                            true,    false, 0,    "2026-12-14T09:10:37.120+01:00"};
    EXPECT_EQ(liveWeightJson(weight, 120),
              "{\"weight\": 12.30, \"tare\": 1.0, \"unit\": \"kg\", \"stable\": true, "
              "\"tared\": false, \"scale\": \"01\", \"time\": \"2026-12-14T09:10:37.120+01:00\", "
              "\"age_ms\": 120}");
    EXPECT_EQ(recordJson({7, "2026-12-14T09:10:37.000+01:00", "-0.5", "0", "\xC2\xB5g", {}}),
              "{\"id\": 7, \"time\": \"2026-12-14T09:10:37.000+01:00\", \"weight\": -0.5, "
              "\"tare\": 0, \"unit\": \"\\u00b5g\"}");
    EXPECT_EQ(
        journalJson({"total", {{"2026-12-14", "09:10:37", "01", "24.68"}, {"", "1", "12.34"}}, {}}),
        "{\"kind\": \"total\", \"rows\": [[\"2026-12-14\", \"09:10:37\", \"01\", "
        "\"24.68\"], [\"\", \"1\", \"12.34\"]]}");
    EXPECT_EQ(readoutJson({"/data/2026-12-14-09-10-37.csv", {{"a"}, {"b"}}, 0, {}, {}}),
              "{\"file\": \"/data/2026-12-14-09-10-37.csv\", \"records\": 2, \"trash\": 0}");
    // The scale's lines that were no record, as they came.
    EXPECT_EQ(readoutJson({"/data/r.csv", {{"a"}}, 1, {"AB0?7 \"12.50\""}, {}}),
              "{\"file\": \"/data/r.csv\", \"records\": 1, \"trash\": 1, "
              "\"rejected\": [\"AB0?7 \\\"12.50\\\"\"]}");
}

// Records what the tool tells, as the feed or a broker would see it.
struct RecordingListener : ToolEvents {
    void liveWeight(const LiveWeight& weight) override {
        said.push_back(liveWeightJson(weight, 0));
    }
    void linkClosed() override { said.emplace_back("closed"); }
    void recordLogged(const LoggedRecord& record) override { said.push_back(recordJson(record)); }
    void journalWritten(const JournalEntry& entry) override { said.push_back(journalJson(entry)); }
    void readoutSaved(const ReadoutSaved& readout) override {
        said.push_back(readoutJson(readout) + " " + cellsJson(readout.rows.front()));
    }
    std::vector<std::string> said;
};

TEST(ToolEventsTest, TheToolTellsFramesRecordsJournalAndReadouts) {
    Harness h;
    RecordingListener listener;
    h.state.events.add(listener);
    h.connect();
    h.state.settings.set("unit", "kg");
    h.state.settings.setLoginterval(1);
    h.port.feed(onLine(liveFrame('2', "  1230", 'N', '1', "01", "   100")));
    readData(h.room());
    action_print(h.room());
    action_add(h.room());
    action_total(h.room());
    savereadoutrows(h.readouts(),
                    {"2024-06-10-06-13-20", "", {{"AB017", "12.50"}}, {"x", "y", "z"}});

    const std::string time = "2024-06-10T06:13:20.250+00:00";
    EXPECT_THAT(
        listener.said,
        ElementsAre("{\"id\": 1, \"time\": \"" + time +
                        "\", \"weight\": 12.30, \"tare\": 1.00, \"unit\": \"kg\"}",
                    "{\"weight\": 12.30, \"tare\": 1.00, \"unit\": \"kg\", \"stable\": true, "
                    "\"tared\": true, \"scale\": \"01\", \"time\": \"" +
                        time + "\", \"age_ms\": 0}",
                    ::testing::StartsWith("{\"kind\": \"print\", \"rows\": [[\"2024-06-10\", "),
                    ::testing::StartsWith("{\"kind\": \"total\", \"rows\": [["),
                    readoutJson({joined(h.scratch.path().string(), "2024-06-10-06-13-20.csv"),
                                 {{"AB017", "12.50"}},
                                 3,
                                 {"x", "y", "z"},
                                 {}}) +
                        " [\"AB017\", \"12.50\"]"));
}

}  // namespace
}  // namespace kav::testing
