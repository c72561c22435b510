#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/tool/event_json.h"
#include "feed/api_handler.h"
#include "feed/feed_hub.h"
#include "feed/feed_settings.h"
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
        {"/api/records?since=-1", Kind::invalid, 0, 1000},
        {"/api/records?since=1.5", Kind::invalid, 0, 1000},
        {"/api/records?since=%31", Kind::invalid, 0, 1000},
        {"/api/records?since=", Kind::invalid, 0, 1000},
        {"/api/records?limit", Kind::invalid, 0, 1000},
        {"/api/records?limit=+5", Kind::invalid, 0, 1000},
        {"/api/records?since=18446744073709551616", Kind::invalid, 0, 1000},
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
    void logRecords(int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = ++logged;
            hub.recordLogged(
                {id, "2026-12-14T09:10:37.000+01:00", std::to_string(id) + ".5", "0.0", "kg"});
        }
    }
    std::string recordText(std::uint64_t id) {
        return recordJson(
            {id, "2026-12-14T09:10:37.000+01:00", std::to_string(id) + ".5", "0.0", "kg"});
    }

    double now = 1797235837.0;
    FeedHub hub{[this] { return now; }};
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
    EXPECT_EQ(body(answer("/api/records")), "{\"records\": [], \"next\": 0}");
    EXPECT_EQ(body(answer("/api/records?since=7")), "{\"records\": [], \"next\": 7}");
    logRecords(3);
    EXPECT_EQ(body(answer("/api/records")), "{\"records\": [" + recordText(1) + ", " +
                                                recordText(2) + ", " + recordText(3) +
                                                "], \"next\": 3}");
    EXPECT_EQ(body(answer("/api/records?since=1&limit=1")),
              "{\"records\": [" + recordText(2) + "], \"next\": 2}");
    EXPECT_EQ(body(answer("/api/records?since=3")), "{\"records\": [], \"next\": 3}");
    EXPECT_EQ(body(answer("/api/records?since=2&limit=0")), "{\"records\": [], \"next\": 2}");
}

// Records are packed in chunks of 64 KiB: a page that crosses chunks reads every record whole.
TEST_F(ApiAnswerTest, PagesAcrossChunksKeepEveryRecord) {
    logRecords(25000);
    for (const std::uint64_t since : {0u, 1400u, 1500u, 9999u, 15000u, 24990u}) {
        const FeedHub::Records page = hub.recordsAfter(since, maxRecordsLimit);
        const std::uint64_t expected = std::min<std::uint64_t>(25000 - since, maxRecordsLimit);
        ASSERT_EQ(page.json.size(), expected) << since;
        EXPECT_EQ(page.next, since + expected);
        for (std::size_t i = 0; i < page.json.size(); i += 97) {
            ASSERT_EQ(page.json[i], recordText(since + i + 1)) << since << " " << i;
        }
        EXPECT_EQ(page.json.back(), recordText(since + expected));
    }
    EXPECT_THAT(body(answer("/api/records?since=24998&limit=5")),
                ::testing::EndsWith(recordText(25000) + "], \"next\": 25000}"));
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
        const FeedSettings settings = feedSettings(extended, 8112);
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
    reportFeedSettings(h.tool, "kav-com.xml", feedSettings(bad, 8112));
    EXPECT_THAT(h.logLines(),
                ElementsAre("kav-com.xml: feed setting \"bind\" is no IP address: \"127.0.0.l\", "
                            "the HTTP feed stays off",
                            "kav-com.xml: feed setting \"port\" is no port number (1 to 65535): "
                            "\"http\", using 8112"));
}

}  // namespace
}  // namespace kav::testing
