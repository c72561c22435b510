// The feed's answers outside /api/: the weight list byte for byte across its chunks, POST and
// OPTIONS, HTTP/1.0 over the wire, the exit, and a start on a taken port or a foreign bind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>

#include "feed/feed_handler.h"
#include "feed/feed_service.h"
#include "history/history_database.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

FeedRequest request(http::verb method, std::string body = {}, bool withLength = true) {
    FeedRequest made{method, "/any/path", 11};
    if (!body.empty() || withLength) {
        made.body() = std::move(body);
        if (withLength) {
            made.prepare_payload();
        }
    }
    return made;
}

std::vector<std::string> fieldsOf(const FeedResponse& response) {
    std::vector<std::string> fields;
    for (const auto& field : response) {
        fields.push_back(std::string(field.name_string()) + ": " + std::string(field.value()));
    }
    return fields;
}

class FeedHandlerTest : public ::testing::Test {
  protected:
    std::optional<FeedResponse> handle(const FeedRequest& made) {
        return handleRequest(made, context);
    }

    WeightRecordList weights;
    std::atomic<Mode> mode{Mode::show};
    PostedMessages posted;
    FeedContext context{weights, mode, posted, [] { return 1718000000.987; }};
};

TEST_F(FeedHandlerTest, GetAnswersThePleaseWaitListAtStart) {
    const auto response = handle(request(http::verb::get));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result(), http::status::ok);
    EXPECT_EQ(response->version(), 10);
    EXPECT_EQ(response->body(), "[{\"status\": \"please wait\"}]");
    EXPECT_THAT(fieldsOf(*response), ::testing::ElementsAre("Content-type: application/json",
                                                            "Access-Control-Allow-Origin: *"));
}

TEST_F(FeedHandlerTest, GetAnswersEveryLoggedEntryInOrder) {
    weights.append(
        {{"Datetime", "10.06.2024 06:13:20"}, {"Weight", "250"}, {"Tara", "0"}, {"Unit", "kg"}});
    weights.append({{"Datetime", "10.06.2024 06:13:21"},
                    {"Weight", "-0.5"},
                    {"Tara", "1.0"},
                    {"Unit", "µg \"x\" 𝄞"}});
    EXPECT_EQ(handle(request(http::verb::get))->body(),
              "[{\"status\": \"please wait\"}, "
              "{\"Datetime\": \"10.06.2024 06:13:20\", \"Weight\": \"250\", \"Tara\": \"0\", "
              "\"Unit\": \"kg\"}, "
              "{\"Datetime\": \"10.06.2024 06:13:21\", \"Weight\": \"-0.5\", \"Tara\": \"1.0\", "
              "\"Unit\": \"\\u00b5g \\\"x\\\" \\ud834\\udd1e\"}]");
}

TEST_F(FeedHandlerTest, ALongListReadsTheSameAcrossItsChunks) {
    std::string expected = "[{\"status\": \"please wait\"}";
    for (int i = 0; i < 3000; ++i) {
        const WeightRecord record = {{"Datetime", "14.12.2026 05:35:29"},
                                     {"Weight", std::to_string(i)},
                                     {"Tara", "0.0"},
                                     {"Unit", "kg"}};
        weights.append(record);
        expected += ", ";
        appendJsonObject(expected, record);
        if (i % 997 == 0) {
            EXPECT_EQ(weights.json(), expected + "]");
        }
    }
    EXPECT_GT(expected.size(), 3u * 64 * 1024);
    EXPECT_EQ(handle(request(http::verb::get))->body(), expected + "]");
}

// The text is written out here by hand, not by the list's own JSON writer, so a chunk edge
// that drops, doubles or reorders a byte shows. Records sized to end a 64 KiB chunk exactly, to
// pass it by one byte, and to be larger than a chunk on their own.
TEST_F(FeedHandlerTest, ChunkEdgesKeepTheTextByteForByte) {
    const std::size_t chunk = 64 * 1024;
    std::string expected = "[{\"status\": \"please wait\"}";
    std::size_t records = 1;
    const auto add = [&](const std::string& weight) {
        ++records;
        weights.append({{"Datetime", "14.12.2026 05:35:29"},
                        {"Weight", weight},
                        {"Tara", "0"},
                        {"Unit", "kg"}});
        expected += ", {\"Datetime\": \"14.12.2026 05:35:29\", \"Weight\": \"" + weight +
                    "\", \"Tara\": \"0\", \"Unit\": \"kg\"}";
        ASSERT_EQ(weights.json(), expected + "]") << expected.size();
    };
    const std::size_t emptyRecord = std::string(
                                        ", {\"Datetime\": \"14.12.2026 05:35:29\", "
                                        "\"Weight\": \"\", \"Tara\": \"0\", "
                                        "\"Unit\": \"kg\"}")
                                        .size();
    const auto fill = [&](std::size_t target) {
        while (expected.size() + emptyRecord + 2000 < target) {
            add(std::string(1000, '1'));
        }
        add(std::string(target - expected.size() - emptyRecord, '2'));
        ASSERT_EQ(expected.size(), target);
    };
    fill(chunk);                        // the first chunk ends exactly at its room
    add("3");                           // the next record starts a chunk
    fill(2 * chunk + 1);                // one byte past the second chunk's room
    add(std::string(chunk + 10, '4'));  // a record larger than a chunk
    add("5");
    EXPECT_EQ(weights.size(), records);
    EXPECT_EQ(handle(request(http::verb::get))->body(), expected + "]");
}

TEST_F(FeedHandlerTest, TheListCountsItsRecordsWithThePleaseWaitOne) {
    EXPECT_EQ(weights.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        weights.append({{"Datetime", "14.12.2026 05:35:29"}, {"Weight", "1"}});
    }
    EXPECT_EQ(weights.size(), 4u);
}

TEST_F(FeedHandlerTest, OptionsAnswersThePreflightHeadersInOrder) {
    const auto response = handle(request(http::verb::options));
    EXPECT_EQ(response->result(), http::status::no_content);
    EXPECT_THAT(fieldsOf(*response),
                ::testing::ElementsAre("Access-Control-Allow-Origin: *",
                                       "Access-Control-Allow-Methods: GET, POST",
                                       "Access-Control-Allow-Headers: content-type"));
    EXPECT_TRUE(response->body().empty());
}

TEST_F(FeedHandlerTest, OtherMethodsAreNotImplemented) {
    for (const auto method : {http::verb::put, http::verb::delete_, http::verb::patch,
                              http::verb::head, http::verb::unknown}) {
        EXPECT_EQ(handle(request(method))->result(), http::status::not_implemented)
            << http::to_string(method);
    }
}

TEST_F(FeedHandlerTest, PostIsStampedInWholeSecondsAndKept) {
    const auto response = handle(request(http::verb::post, R"({"a": 1})"));
    EXPECT_EQ(response->result(), http::status::ok);
    EXPECT_EQ(response->body(), "{\"success\": true}");
    EXPECT_EQ(response->at("Access-Control-Allow-Origin"), "*");
    ASSERT_EQ(posted.all().size(), 1u);
    const QJsonObject kept = QJsonDocument::fromJson(posted.all()[0].c_str()).object();
    EXPECT_EQ(kept["a"].toInt(), 1);
    EXPECT_EQ(kept["date_ms"].toInteger(), 1718000000000LL);
}

TEST_F(FeedHandlerTest, PostsThatCannotBeServedStillGetAnAnswer) {
    struct Case {
        const char* name;
        FeedRequest made;
        http::status status;
    };
    const Case cases[] = {
        {"no content-length", request(http::verb::post, "", false), http::status::length_required},
        {"no JSON", request(http::verb::post, "a=1"), http::status::bad_request},
        {"JSON array", request(http::verb::post, "[1, 2]"), http::status::bad_request},
        {"empty body", request(http::verb::post, ""), http::status::bad_request},
    };
    for (const auto& c : cases) {
        const auto response = handle(c.made);
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->result(), c.status) << c.name;
        EXPECT_THAT(response->body(), StartsWith("{\"success\": false, \"error\": \"")) << c.name;
        EXPECT_EQ(response->at("Access-Control-Allow-Origin"), "*") << c.name;
    }
    EXPECT_TRUE(posted.all().empty());
}

TEST_F(FeedHandlerTest, ThePostStoreKeepsTheNewestThousand) {
    for (int i = 0; i < 1005; ++i) {
        handle(request(http::verb::post, "{\"n\": " + std::to_string(i) + "}"));
    }
    const auto kept = posted.all();
    ASSERT_EQ(kept.size(), PostedMessages::capacity);
    EXPECT_THAT(kept.front(), HasSubstr("\"n\":5"));
}

TEST_F(FeedHandlerTest, LeavingToolEndsTheServiceOnGetAndPostButNotOptions) {
    mode = Mode::exit;
    EXPECT_FALSE(handle(request(http::verb::get)));
    EXPECT_FALSE(handle(request(http::verb::post, "{}")));
    EXPECT_TRUE(handle(request(http::verb::options)));
}

// The answers outside /api/ need no history: a place where none is.
std::shared_ptr<const HistoryPlace> noHistory() {
    return std::make_shared<HistoryPlace>(std::filesystem::temp_directory_path() /
                                          "kav-feed-test-no-history" / "kav-history.sqlite");
}

// The service on a free loopback port, talked to over real sockets.
class FeedServiceTest : public ::testing::Test {
  protected:
    FeedServiceTest() : service(weights, mode, noHistory(), 0) { EXPECT_EQ(service.start(), ""); }

    // Sends raw bytes and reads the whole answer up to the close.
    std::string exchange(const std::string& raw) {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.port())});
        asio::write(socket, asio::buffer(raw));
        std::string answer;
        boost::system::error_code error;
        asio::read(socket, asio::dynamic_buffer(answer), error);
        return answer;
    }

    WeightRecordList weights;
    std::atomic<Mode> mode{Mode::show};
    FeedService service;
};

TEST_F(FeedServiceTest, AnswersHttp10AndCloses) {
    const std::string answer = exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(answer, StartsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_THAT(answer, HasSubstr("Content-type: application/json\r\n"));
    EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\n[{\"status\": \"please wait\"}]"));
}

TEST_F(FeedServiceTest, MalformedAndOversizedPostsGetAnswers) {
    EXPECT_THAT(exchange("POST / HTTP/1.0\r\nContent-Length: abc\r\n\r\n{}"),
                StartsWith("HTTP/1.0 411"));
    EXPECT_THAT(exchange("POST / HTTP/1.0\r\n\r\n{}"), StartsWith("HTTP/1.0 411"));
    EXPECT_THAT(exchange("POST / HTTP/1.0\r\nContent-Length: 70000\r\n\r\n{"),
                StartsWith("HTTP/1.0 413"));
    EXPECT_THAT(exchange("POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello"),
                StartsWith("HTTP/1.0 400"));
    EXPECT_THAT(exchange("PUT / HTTP/1.0\r\n\r\n"), StartsWith("HTTP/1.0 501"));
    EXPECT_THAT(exchange("POST / HTTP/1.0\r\nContent-Length: 8\r\n\r\n{\"a\": 1}"),
                StartsWith("HTTP/1.0 200"));
    EXPECT_TRUE(service.running());
}

TEST_F(FeedServiceTest, TheExitModeEndsTheService) {
    mode = Mode::exit;
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n"), "");
    for (int i = 0; i < 200 && service.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(service.running());
}

TEST(FeedServiceStart, ATakenPortIsReportedAndTheToolRunsOn) {
    WeightRecordList weights;
    std::atomic<Mode> mode{Mode::show};
    FeedService first(weights, mode, noHistory(), 0);
    ASSERT_EQ(first.start(), "");
    FeedService second(weights, mode, noHistory(), first.port());
    Harness h;
    startFeed(h.tool.operatorLog(), second);
    EXPECT_FALSE(second.running());
    ASSERT_EQ(h.logLines().size(), 1u);
    EXPECT_THAT(h.logLines()[0],
                HasSubstr("HTTP feed not started on port " + std::to_string(first.port())));
}

// An address of another machine (TEST-NET-1) cannot be bound: the line names it.
TEST(FeedServiceStart, ABindOfAnotherMachineIsNamedAndNothingListens) {
    WeightRecordList weights;
    std::atomic<Mode> mode{Mode::show};
    FeedService service(weights, mode, noHistory(), 0, "192.0.2.1");
    Harness h;
    startFeed(h.tool.operatorLog(), service);
    EXPECT_FALSE(service.running());
    EXPECT_THAT(h.logLines(), ElementsAre(HasSubstr("of 192.0.2.1: ")));
}

}  // namespace
}  // namespace kav::testing
