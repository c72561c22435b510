// The /api/ answers without sockets: targets taken apart, latest and records pages on a real
// history, ISO times, the whole list's shared chunks, and the <feed> settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feed/api_handler.h"
#include "feed/feed_hub.h"
#include "feed/feed_settings.h"
#include "feed/iso_time.h"
#include "format/entry_json.h"
#include "history/history_writer.h"
#include "settings/extended_values_read.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> fieldsOf(const FeedResponse& response) {
    std::vector<std::string> fields;
    for (const auto& field : response) {
        fields.push_back(std::string(field.name_string()) + ": " + std::string(field.value()));
    }
    return fields;
}

TEST(ApiTarget, PathsAndParameters) {
    using Kind = ApiRequest::Kind;
    struct Case {
        const char* target;
        Kind kind;
        std::uint64_t since;
        std::size_t limit;
    };
    const Case cases[] = {
        {"/api/latest", Kind::latest, 0, 1000},
        {"/api/latest?since=x", Kind::latest, 0, 1000},
        {"/api/records", Kind::records, 0, 1000},
        {"/api/records?since=5&limit=20", Kind::records, 5, 20},
        {"/api/records?limit=0&since=007", Kind::records, 7, 0},
        {"/api/records?limit=20000", Kind::records, 0, 10000},
        {"/api/records?since=18446744073709551615", Kind::records, 18446744073709551615u, 1000},
        {"/api/records?format=csv&since=3", Kind::records, 3, 1000},
        {"/api/events?since=12", Kind::events, 12, 1000},
        {"/api/records?from=2026-12-14T09:10:37Z&since=4", Kind::records, 4, 1000},
        {"/api/records?since=-1", Kind::invalid, 0, 1000},
        {"/api/records?since=1.5", Kind::invalid, 0, 1000},
        {"/api/records?since=%31", Kind::invalid, 0, 1000},
        {"/api/records?since=", Kind::invalid, 0, 1000},
        {"/api/records?limit", Kind::invalid, 0, 1000},
        {"/api/records?limit=+5", Kind::invalid, 0, 1000},
        // Beyond 64 bits: beyond any id, so beyond the newest.
        {"/api/records?since=18446744073709551616", Kind::records, 18446744073709551615u, 1000},
        {"/api/records?limit=18446744073709551616", Kind::invalid, 0, 1000},
        {"/api/events?since=abc", Kind::invalid, 0, 1000},
        {"/api/", Kind::unknown, 0, 1000},
        {"/api/record", Kind::unknown, 0, 1000},
    };
    for (const Case& c : cases) {
        const ApiRequest request = parseApiTarget(c.target);
        EXPECT_EQ(request.kind, c.kind) << c.target;
        if (c.kind != Kind::invalid) {
            EXPECT_EQ(request.since, c.since) << c.target;
            EXPECT_EQ(request.limit, c.limit) << c.target;
        } else {
            EXPECT_THAT(request.error, ::testing::HasSubstr("must be a whole number >= 0"));
        }
    }
    EXPECT_TRUE(isApiTarget("/api/latest"));
    EXPECT_FALSE(isApiTarget("/api"));
    EXPECT_FALSE(isApiTarget("/apix/latest"));
    EXPECT_FALSE(isApiTarget("/"));
}

class ApiAnswerTest : public ::testing::Test {
  protected:
    FeedResponse answer(const std::string& target) {
        return apiAnswer(parseApiTarget(target), hub);
    }
    // The answer's body, after checking the headers every /api/ answer carries.
    std::string body(const FeedResponse& response) {
        const std::string text = response.body().str();
        EXPECT_THAT(fieldsOf(response),
                    ElementsAre("Content-type: application/json", "Access-Control-Allow-Origin: *",
                                "Content-Length: " + std::to_string(text.size())));
        EXPECT_EQ(response.version(), 10);
        return text;
    }
    // Records with the weight of their id; each takes the next id of the history.
    void logRecords(int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = ++logged;
            history.recordLogged(
                {id, "2026-12-14T09:10:37.000+01:00", std::to_string(id) + ".5", "0.0", "kg", {}});
        }
    }
    std::string recordText(std::uint64_t id, std::uint64_t weight = 0) {
        return recordJson({id,
                           "2026-12-14T09:10:37.000+01:00",
                           std::to_string(weight == 0 ? id : weight) + ".5",
                           "0.0",
                           "kg",
                           {}});
    }
    std::string historyId() { return hub.entriesAfter(0, 0)->history; }
    std::string recordsBody(const std::string& records, std::uint64_t next) {
        return "{\"history\": \"" + historyId() + "\", \"records\": [" + records +
               "], \"next\": " + std::to_string(next) + "}";
    }

    double now = 1797235837.0;
    ScratchDir scratch;
    std::vector<std::string> reported;
    HistoryWriter history{scratch.path() / "kav-history.sqlite",
                          [this](const std::string& line) { reported.push_back(line); },
                          [this] { return now; }};
    FeedHub hub{history.place(), [this] { return now; }};
    std::uint64_t logged = 0;
};

TEST_F(ApiAnswerTest, LatestIsTheLastFrameWhileItIsLive) {
    const auto unavailable = [&] {
        const FeedResponse response = answer("/api/latest");
        EXPECT_EQ(response.result(), http::status::service_unavailable);
        EXPECT_EQ(body(response), "{\"error\": \"no live weight\"}");
    };
    unavailable();  // no frame yet
    hub.liveWeight(
        {"12.30", "1.0", "kg", "01", true, false, now - 0.12, "2026-12-14T09:10:36.880+01:00"});
    FeedResponse response = answer("/api/latest");
    EXPECT_EQ(response.result(), http::status::ok);
    EXPECT_EQ(body(response),
              "{\"weight\": 12.30, \"tare\": 1.0, \"unit\": \"kg\", \"stable\": true, "
              "\"tared\": false, \"scale\": \"01\", \"time\": \"2026-12-14T09:10:36.880+01:00\", "
              "\"age_ms\": 120}");
    now += 1.87;  // 1.99 s old: still live
    EXPECT_EQ(answer("/api/latest").result(), http::status::ok);
    now += 0.02;
    unavailable();  // no frame for 2 s
    hub.liveWeight({"5", "0", "kg", "01", false, false, now, "t"});
    EXPECT_EQ(answer("/api/latest").result(), http::status::ok);
    hub.linkClosed();
    unavailable();  // the port closed
}

TEST_F(ApiAnswerTest, RecordsPageWithACursor) {
    EXPECT_EQ(body(answer("/api/records")), recordsBody("", 0));
    logRecords(3);
    EXPECT_EQ(body(answer("/api/records")),
              recordsBody(recordText(1) + ", " + recordText(2) + ", " + recordText(3), 3));
    EXPECT_EQ(body(answer("/api/records?since=1&limit=1")), recordsBody(recordText(2), 2));
    EXPECT_EQ(body(answer("/api/records?since=3")), recordsBody("", 3));
    EXPECT_EQ(body(answer("/api/records?since=2&limit=0")), recordsBody("", 2));
    EXPECT_TRUE(reported.empty());
}

// Journal entries and read-outs take ids of the same history: records keep theirs, and a
// short page's `next` goes past the other entries.
TEST_F(ApiAnswerTest, RecordsKeepTheirIdsAmongTheOtherEntries) {
    logRecords(1);
    history.journalWritten({"print", {{"2026-12-14", "09:10:37", "01", "1.5", "0.0"}}, {}});
    history.readoutSaved({"/data/x.csv", {{"a"}, {"b"}}, 0, {}, {}});  // ids 3, 4 and the summary 5
    logRecords(1);
    EXPECT_EQ(body(answer("/api/records")),
              recordsBody(recordText(1) + ", " + recordText(6, 2), 6));
    EXPECT_EQ(body(answer("/api/records?since=1&limit=1")), recordsBody(recordText(6, 2), 6));
    EXPECT_EQ(body(answer("/api/records?since=1")), recordsBody(recordText(6, 2), 6));
    EXPECT_EQ(body(answer("/api/records?since=2&limit=1")), recordsBody(recordText(6, 2), 6));
    history.journalWritten({"total", {{"2026-12-14", "09:10:40", "01", "3.0"}}, {}});
    EXPECT_EQ(body(answer("/api/records?since=6")), recordsBody("", 7));
}

// Bad ids and ranges: what each answers. An id beyond the newest is one this history never
// gave (a made-up one, or one of a database that was replaced).
TEST_F(ApiAnswerTest, BadIdsAndRanges) {
    logRecords(2);
    const std::string noSuchId =
        "{\"error\": \"no such id\", \"newest\": 2, \"history\": \"" + historyId() + "\"}";
    struct Case {
        const char* target;
        http::status status;
        std::string body;  // empty: a 200 with records
    };
    const Case cases[] = {
        {"/api/records?since=2", http::status::ok, {}},
        {"/api/records?since=3", http::status::conflict, noSuchId},
        {"/api/records?since=99999999999", http::status::conflict, noSuchId},
        {"/api/records?since=18446744073709551615", http::status::conflict, noSuchId},
        {"/api/records?since=18446744073709551616", http::status::conflict, noSuchId},
        {"/api/records?since=99999999999999999999", http::status::conflict, noSuchId},
        {"/api/records?since=-1", http::status::bad_request,
         "{\"error\": \"since must be a whole number >= 0\"}"},
        {"/api/records?from=yesterday", http::status::bad_request,
         "{\"error\": \"from must be a time in ISO 8601, as 2026-12-14T09:10:37+01:00\"}"},
        {"/api/records?to=2026-02-30", http::status::bad_request,
         "{\"error\": \"to must be a time in ISO 8601, as 2026-12-14T09:10:37+01:00\"}"},
        {"/api/records?from=2026-12-14T09:10:37%2B25:00", http::status::bad_request,
         "{\"error\": \"from must be a time in ISO 8601, as 2026-12-14T09:10:37+01:00\"}"},
        {"/api/records?from=2026-12-14T10:00Z&to=2026-12-14T09:00Z", http::status::bad_request,
         "{\"error\": \"from must be before to\"}"},
        {"/api/records?from=2026-12-14T10:00Z&to=2026-12-14T10:00Z", http::status::bad_request,
         "{\"error\": \"from must be before to\"}"},
    };
    for (const Case& c : cases) {
        const FeedResponse response = answer(c.target);
        EXPECT_EQ(response.result(), c.status) << c.target;
        if (!c.body.empty()) {
            EXPECT_EQ(body(response), c.body) << c.target;
        }
    }
}

// A time range with either end open, in UTC, with an offset or in local time, and paged.
TEST_F(ApiAnswerTest, RecordsOfATimeRange) {
    now = 1797235200.0;  // 2026-12-14T08:00:00Z
    for (int minute = 0; minute < 4; ++minute) {
        logRecords(1);
        now += 60;
    }
    const auto ids = [&](const std::string& query) {
        const std::string text = body(answer("/api/records?" + query));
        std::vector<int> found;
        for (auto at = text.find("{\"id\": "); at != std::string::npos;
             at = text.find("{\"id\": ", at + 1)) {
            found.push_back(std::stoi(text.substr(at + 7)));
        }
        return found;
    };
    EXPECT_THAT(ids("from=2026-12-14T08:01Z"), ElementsAre(2, 3, 4));
    EXPECT_THAT(ids("to=2026-12-14T08:02:00.000Z"), ElementsAre(1, 2));
    EXPECT_THAT(ids("from=2026-12-14T09:01+01:00&to=2026-12-14T09:03%2B01:00"), ElementsAre(2, 3));
    EXPECT_THAT(ids("from=2026-12-14T08:01Z&limit=1"), ElementsAre(2));
    EXPECT_THAT(ids("from=2026-12-14T08:01Z&since=2&limit=1"), ElementsAre(3));
    EXPECT_THAT(ids("from=2026-12-15"), ElementsAre());
    EXPECT_THAT(body(answer("/api/records?from=2026-12-14T08:01Z&limit=1")),
                ::testing::EndsWith("\"next\": 2}"));
    // A clock set back: the range holds the entries written in it, whatever their ids.
    now = 1797235200.0 + 90;
    logRecords(1);
    EXPECT_THAT(ids("from=2026-12-14T08:01Z&to=2026-12-14T08:02Z"), ElementsAre(2, 5));
    EXPECT_THAT(ids("from=2026-12-14T08:01Z&to=2026-12-14T08:02Z&since=2"), ElementsAre(5));
    EXPECT_THAT(ids("from=2026-12-14T08:01:15Z&to=2026-12-14T08:03Z"), ElementsAre(3, 5));
    EXPECT_THAT(ids("to=2026-12-14T08:02Z&limit=2"), ElementsAre(1, 2));
}

TEST(IsoTime, TheFormsAQueryGives) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"2026-12-14T08:00:00Z", 1797235200.0},
        {"2026-12-14T08:00Z", 1797235200.0},
        {"2026-12-14T09:00:00.250+01:00", 1797235200.25},
        {"2026-12-14T07:30:00-0030", 1797235200.0},
        {"2026-12-14T08:00:00", std::nullopt},  // local time: checked below
        {"2026-13-01", std::nullopt},
        {"2026-12-14T24:00Z", std::nullopt},
        {"2026-12-14T08:00:00.Z", std::nullopt},
        {"2026-12-14 08:00Z", std::nullopt},
        {"2026-12-14T08:00:00+01", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.text) == "2026-12-14T08:00:00") {
            EXPECT_TRUE(parseIsoTime(c.text).has_value());
            continue;
        }
        EXPECT_EQ(parseIsoTime(c.text), c.seconds) << c.text;
    }
    EXPECT_EQ(percentDecoded("09%3A10%2B01"), "09:10+01");
    EXPECT_EQ(percentDecoded("%2"), std::nullopt);
}

TEST_F(ApiAnswerTest, ErrorsAreJson) {
    FeedResponse bad = answer("/api/records?since=x");
    EXPECT_EQ(bad.result(), http::status::bad_request);
    EXPECT_EQ(body(bad), "{\"error\": \"since must be a whole number >= 0\"}");
    FeedResponse unknown = answer("/api/nothing");
    EXPECT_EQ(unknown.result(), http::status::not_found);
    EXPECT_THAT(body(unknown), ::testing::StartsWith("{\"error\": \"no such path"));
}

// A GET of the whole list hands the writer the list's own full chunks; only the open one is
// copied, so a long list costs no copy per answer.
TEST(WholeListAnswer, SharesTheFullChunksAndCopiesOnlyTheOpenOne) {
    WeightRecordList weights;
    for (int i = 0; i < 5000; ++i) {
        weights.append({{"Datetime", "14.12.2026 09:10:37"}, {"Weight", std::to_string(i)}});
    }
    std::atomic<Mode> mode{Mode::show};
    PostedMessages posted;
    FeedContext context{weights, mode, posted, [] { return 0.0; }};
    const auto response = handleRequest(FeedRequest{http::verb::get, "/", 10}, context);
    ASSERT_TRUE(response);
    const auto& parts = response->body().parts();
    const auto listParts = weights.jsonParts();
    ASSERT_GT(parts.size(), 2u);
    ASSERT_EQ(parts.size(), listParts.size());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        EXPECT_EQ(parts[i].get(), listParts[i].get()) << i;
    }
    EXPECT_NE(parts.back().get(), listParts.back().get());
    EXPECT_EQ(response->body(), weights.json());
}

// A bind that is no address fails closed: the feed stays off instead of listening on every
// interface; "localhost" is the loopback address.
TEST(FeedSettingsTest, BindAndPortFromTheExtendedSection) {
    struct Case {
        const char* bind;  // nullptr: no element
        const char* port;
        std::string expectedBind;
        int expectedPort;
        std::size_t problems;
        bool listen = true;
    };
    const Case cases[] = {
        {nullptr, nullptr, "", 8112, 0},
        {"127.0.0.1", "8113", "127.0.0.1", 8113, 0},
        {"::1", "65535", "::1", 65535, 0},
        {"0.0.0.0", "1", "0.0.0.0", 1, 0},
        {"localhost", nullptr, "127.0.0.1", 8112, 0},
        {"127.0.0.l", nullptr, "", 8112, 1, false},
        {"Localhost", nullptr, "", 8112, 1, false},
        {"127.0.0.1; rm -rf /", nullptr, "", 8112, 1, false},
        {"", nullptr, "", 8112, 1, false},
        {nullptr, "0", "", 8112, 1},
        {nullptr, "65536", "", 8112, 1},
        {nullptr, "81 12", "", 8112, 1},
        {nullptr, "-1", "", 8112, 1},
        {"300.1.1.1", "x", "", 8112, 2, false},
    };
    for (const Case& c : cases) {
        ExtendedSettings extended = {{"theme", "dark", {}}};
        if (c.bind != nullptr) {
            setElementText(extended, {"feed", "bind"}, c.bind);
        }
        if (c.port != nullptr) {
            setElementText(extended, {"feed", "port"}, c.port);
        }
        const FeedSettings settings = readFeedSettings(extended, 8112);
        const std::string label =
            std::string(c.bind ? c.bind : "-") + " " + (c.port ? c.port : "-");
        EXPECT_EQ(settings.bind, c.expectedBind) << label;
        EXPECT_EQ(settings.port, c.expectedPort) << label;
        EXPECT_EQ(settings.problems.size(), c.problems) << label;
        EXPECT_EQ(settings.listen, c.listen) << label;
    }
    ExtendedSettings bad;
    setElementText(bad, {"feed", "port"}, "http");
    setElementText(bad, {"feed", "bind"}, "127.0.0.l");
    Harness h;
    reportFeedSettings(h.tool.operatorLog(), "kav-com.xml", readFeedSettings(bad, 8112));
    EXPECT_THAT(h.logLines(),
                ElementsAre("kav-com.xml: feed setting \"bind\" is no IP address: \"127.0.0.l\", "
                            "the HTTP feed stays off",
                            "kav-com.xml: feed setting \"port\" is no port number (1 to 65535): "
                            "\"http\", using 8112"));
}

}  // namespace
}  // namespace kav::testing
