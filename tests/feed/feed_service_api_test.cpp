// The feed's /api/ over real sockets: slow, flooding and vanishing clients, the event streams'
// weights, entries and resets, their limits per address, and the bind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "feed/event_stream.h"
#include "feed/feed_service.h"
#include "feed_client.h"
#include "format/entry_json.h"
#include "history/history_connection.h"
#include "history/history_writer.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The service on a free loopback port, with a clock the test sets.
class FeedServiceApiTest : public ::testing::Test {
  protected:
    FeedServiceApiTest() { EXPECT_EQ(startError, ""); }

    LiveWeight weight(const std::string& text, bool stable = true) {
        return {text, "0.0", "kg", "01", stable, false, now, "2026-12-14T09:10:37.000+01:00"};
    }
    // As the datalogger does: into the history, then the news to the feed.
    void logRecords(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t id = ++logged;
            events.recordLogged({id, "t", std::to_string(id), "0", "kg", {}});
        }
    }
    // A record's event when it has id `id` in the history and was the `weight`-th logged.
    std::string recordEvent(std::uint64_t id, std::uint64_t weight) {
        return eventText(
            "record",
            withId(id, historyId(), recordBody({id, "t", std::to_string(weight), "0", "kg", {}})),
            id);
    }
    std::string historyId() { return HistoryConnection(history.place()).newest()->history; }
    // Opens an event stream and reads its header.
    tcp::socket stream(const std::string& headers = {}) {
        tcp::socket socket = client.open();
        asio::write(socket, asio::buffer("GET /api/events HTTP/1.0\r\n" + headers + "\r\n"));
        return socket;
    }
    // A connection from another loopback address, 127.0.0.`host`.
    tcp::socket openFrom(int host) {
        tcp::socket socket(client.io);
        socket.open(tcp::v4());
        socket.bind({asio::ip::make_address("127.0.0." + std::to_string(host)), 0});
        socket.connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.port())});
        return socket;
    }
    // The header of an event stream asked for from 127.0.0.`host`.
    std::string streamFrom(int host, std::vector<tcp::socket>& streams) {
        streams.push_back(openFrom(host));
        asio::write(streams.back(), asio::buffer(std::string("GET /api/events HTTP/1.0\r\n\r\n")));
        return client.readUntil(streams.back(), "\r\n\r\n");
    }
    static std::size_t count(const std::string& text, const std::string& needle) {
        std::size_t found = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++found;
        }
        return found;
    }

    double now = 1797235837.0;
    std::uint64_t logged = 0;
    ScratchDir scratch;
    HistoryWriter history{scratch.path() / "kav-history.sqlite",
                          [](const std::string& line) { ADD_FAILURE() << line; }};
    WeightRecordList weights;
    std::atomic<Mode> mode{Mode::show};
    FeedService service{weights, mode, history.place(), 0, "127.0.0.1", [this] { return now; }};
    ToolEventListeners events = listeners();
    std::string startError = service.start();
    FeedClient client{service.port()};

  private:
    ToolEventListeners listeners() {
        ToolEventListeners all;
        all.setHistory(&history);
        all.add(service.hub());
        return all;
    }
};

// Slow and idle clients hold nobody: 20 that trickle their requests a byte at a time and 200
// that connect and say nothing, while other clients' GETs are answered at once.
TEST_F(FeedServiceApiTest, SlowAndIdleClientsHoldNobody) {
    std::vector<tcp::socket> trickling;
    for (int i = 0; i < 20; ++i) {
        trickling.push_back(client.open());
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string request = "GET / HTTP/1.0\r\nX-Slow: yes\r\n";
        for (std::size_t at = 0; at < request.size() && !done; ++at) {
            for (auto& socket : trickling) {
                boost::system::error_code ignored;
                asio::write(socket, asio::buffer(&request[at], 1), ignored);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(client.open());
    }
    weights.append({{"Datetime", "14.12.2026 09:10:37"}, {"Weight", "1"}});
    for (const std::string target : {"/", "/api/records", "/", "/api/latest", "/any"}) {
        const auto start = Clock::now();
        const std::string answer = client.get(target);
        const auto took = Clock::now() - start;
        EXPECT_THAT(answer, StartsWith("HTTP/1.0 ")) << target;
        EXPECT_LT(took, std::chrono::milliseconds(100)) << target;
    }
    done = true;
    trickle.join();
    // Past 64 connections the ones that waited longest were closed: the oldest idle one reads
    // the end of its connection at once.
    std::string nothing = client.readUntil(idle.front(), "\n", 2);
    EXPECT_EQ(nothing, "");
}

TEST_F(FeedServiceApiTest, ARequestHeaderHasTwoSeconds) {
    tcp::socket silent = client.open();
    const auto start = Clock::now();
    EXPECT_EQ(client.readUntil(silent, "\n", 6), "");  // closed without an answer
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
}

TEST_F(FeedServiceApiTest, ApiAnswersOverTheWire) {
    EXPECT_EQ(client.get("/api/latest"),
              "HTTP/1.0 503 Service Unavailable\r\nContent-type: application/json\r\n"
              "Access-Control-Allow-Origin: *\r\nContent-Length: 27\r\n\r\n"
              "{\"error\": \"no live weight\"}");
    service.hub().liveWeight(weight("12.30"));
    EXPECT_EQ(bodyOf(client.get("/api/latest")), liveWeightJson(weight("12.30"), 0));
    logRecords(2);
    EXPECT_THAT(bodyOf(client.get("/api/records?since=1")), HasSubstr("\"next\": 2}"));
    EXPECT_THAT(client.get("/api/records?limit=x"), StartsWith("HTTP/1.0 400 Bad Request"));
    // Preflights and posts under /api/ are answered as everywhere.
    EXPECT_THAT(client.exchange("OPTIONS /api/latest HTTP/1.0\r\n\r\n"),
                StartsWith("HTTP/1.0 204"));
}

TEST_F(FeedServiceApiTest, EventsCarryWeightsRecordsJournalAndReadouts) {
    service.hub().liveWeight(weight("1.0"));
    tcp::socket socket = stream();
    std::string got = client.readUntil(socket, "\"age_ms\": 0}\n\n");
    EXPECT_THAT(got, StartsWith("HTTP/1.0 200 OK\r\nContent-type: text/event-stream\r\n"));
    EXPECT_THAT(got, HasSubstr("Access-Control-Allow-Origin: *\r\n"));
    EXPECT_THAT(got, HasSubstr("\r\n\r\nevent: weight\ndata: {\"weight\": 1.0, "));

    logRecords(2);
    events.journalWritten({"print", {{"2026-12-14", "09:10:37", "01", "1.0", "0.0"}}, {}});
    events.readoutSaved({"/data/x.csv", {{"a"}, {"b"}}, 1, {}, {}});  // rows 4 and 5, the summary 6
    got = client.readUntil(socket, "\"trash\": 1}\n\n");
    // In the order they happened, each with its id in the history.
    const std::string history = "\"history\": \"" + historyId() + "\", ";
    EXPECT_THAT(
        got, HasSubstr(recordEvent(1, 1) + recordEvent(2, 2) +
                       "id: 3\nevent: journal\ndata: {\"id\": 3, " + history +
                       "\"kind\": \"print\", \"rows\": "
                       "[[\"2026-12-14\", \"09:10:37\", \"01\", \"1.0\", \"0.0\"]]}\n\n"
                       "id: 6\nevent: readout\ndata: {\"id\": 6, " +
                       history + "\"file\": \"/data/x.csv\", \"records\": 2, \"trash\": 1}\n\n"));
}

// Weight events come when something changes, at most ten a second, and the last change is
// never held back.
TEST_F(FeedServiceApiTest, WeightEventsArePacedAndEndOnTheLastChange) {
    tcp::socket socket = stream();
    client.readUntil(socket, "\r\n\r\n");
    const auto start = Clock::now();
    for (int i = 0; i < 40; ++i) {
        service.hub().liveWeight(weight(std::to_string(100 + i)));
        service.hub().liveWeight(weight(std::to_string(100 + i)));  // no change: no event
    }
    const std::string got = client.readUntil(socket, "\"weight\": 139,", 3);
    const auto took = Clock::now() - start;
    const auto allowed =
        2 + std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
    EXPECT_LE(count(got, "event: weight"), static_cast<std::size_t>(allowed));
    EXPECT_THAT(got, HasSubstr("\"weight\": 139,"));
    // The same weight, now stable after moving: a change too.
    service.hub().liveWeight(weight("139", false));
    EXPECT_THAT(client.readUntil(socket, "\"stable\": false", 3), HasSubstr("\"stable\": false"));
}

TEST_F(FeedServiceApiTest, AReconnectingClientGetsEveryRecordAfterItsLastId) {
    logRecords(2500);
    tcp::socket socket = stream("Last-Event-ID: 2\r\n");
    logRecords(1);  // while the stream catches up
    const std::string last = recordEvent(2501, 2501);
    std::string got = client.readUntil(socket, last, 10);
    std::uint64_t expected = 3;
    for (auto at = got.find("id: "); at != std::string::npos; at = got.find("id: ", at + 1)) {
        ASSERT_EQ(got.substr(at, got.find('\n', at) - at), "id: " + std::to_string(expected));
        ++expected;
    }
    EXPECT_EQ(expected, 2502u);
    // `since` does the same for clients that cannot set the header.
    tcp::socket other = client.open();
    asio::write(other, asio::buffer(std::string("GET /api/events?since=2499 HTTP/1.0\r\n\r\n")));
    got = client.readUntil(other, "id: 2501\n");
    EXPECT_THAT(got, HasSubstr("id: 2500\n"));
    EXPECT_THAT(got, ::testing::Not(HasSubstr("id: 2499\n")));
}

// An id the history never gave: a reset naming the newest, then the stream from there.
TEST_F(FeedServiceApiTest, AnIdBeyondTheNewestGetsAResetThenTheNextRecord) {
    logRecords(3);
    for (const std::string header : {"Last-Event-ID: 14\r\n", "Last-Event-ID: 99999999999\r\n",
                                     "Last-Event-ID: 18446744073709551615\r\n"}) {
        tcp::socket socket = stream(header);
        const std::string reset = "event: reset\ndata: {\"error\": \"no such id\", \"newest\": " +
                                  std::to_string(logged) + ", \"history\": \"" + historyId() +
                                  "\"}\n\n";
        EXPECT_THAT(client.readUntil(socket, reset, 5), HasSubstr(reset)) << header;
        logRecords(1);
        const std::string next = recordEvent(logged, logged);
        const std::string got = client.readUntil(socket, next, 5);
        EXPECT_THAT(got, HasSubstr(next)) << header;
        EXPECT_EQ(count(got, "event: record"), 1u) << header;
    }
    EXPECT_THAT(client.get("/api/records?since=99"), StartsWith("HTTP/1.0 409 Conflict"));
}

// Streams are limited, and one address holds only its share of them: 50 asked for from one
// address leave room for every other address. A stream whose client went away mid-stream
// frees its place.
TEST_F(FeedServiceApiTest, StreamsAreLimitedPerAddressAndAClientThatLeavesFreesItsPlace) {
    std::vector<tcp::socket> streams;
    std::size_t opened = 0;
    for (int i = 0; i < 50; ++i) {
        opened += streamFrom(2, streams).starts_with("HTTP/1.0 200 OK");
    }
    EXPECT_EQ(opened, FeedService::maxStreamsPerAddress);
    // The other addresses fill the rest; past the whole limit nobody gets one.
    int host = 3;
    for (; opened < FeedService::maxStreams; ++host) {
        for (std::size_t i = 0; i < FeedService::maxStreamsPerAddress; ++i) {
            EXPECT_THAT(streamFrom(host, streams), StartsWith("HTTP/1.0 200 OK")) << host;
            ++opened;
        }
    }
    EXPECT_THAT(streamFrom(host, streams), StartsWith("HTTP/1.0 503"));
    EXPECT_THAT(client.get("/api/events"), StartsWith("HTTP/1.0 503"));
    EXPECT_THAT(bodyOf(client.get("/api/events")), "{\"error\": \"too many event streams\"}");
    logRecords(200);
    for (auto& socket : streams) {
        socket.close();  // mid-stream, with records on their way
    }
    logRecords(200);
    std::string got;
    for (int attempt = 0; attempt < 50; ++attempt) {
        tcp::socket socket = stream();
        got = client.readUntil(socket, "\r\n\r\n");
        if (got.find("200 OK") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_THAT(got, StartsWith("HTTP/1.0 200 OK"));
    EXPECT_THAT(client.get("/"), StartsWith("HTTP/1.0 200 OK"));
}

// Clients that go away in the middle of a long answer cost nobody else anything.
TEST_F(FeedServiceApiTest, ClientsThatLeaveMidAnswerHarmNoOne) {
    for (int i = 0; i < 30000; ++i) {
        weights.append({{"Datetime", "14.12.2026 09:10:37"}, {"Weight", std::to_string(i)}});
    }
    const std::string whole = weights.json();
    for (int i = 0; i < 20; ++i) {
        tcp::socket socket = client.open();
        asio::write(socket, asio::buffer(std::string("GET / HTTP/1.0\r\n\r\n")));
        client.readUntil(socket, "[{", 2);
        socket.close();  // with most of the answer unread
    }
    EXPECT_EQ(bodyOf(client.get("/")), whole);
}

// A client that never reads is closed once a megabyte waits for it, whatever kind of write
// piles up: here records logged a few at a time, each batch less than a page, as the
// datalogger logs them. A stream that reads beside it shows when the feed has taken them.
TEST_F(FeedServiceApiTest, AStreamWhoseClientNeverReadsIsClosedAtTheBacklogLimit) {
    tcp::socket stalled(client.io);
    stalled.open(tcp::v4());
    stalled.set_option(asio::socket_base::receive_buffer_size(4096));
    stalled.connect(
        {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.port())});
    asio::write(stalled, asio::buffer(std::string("GET /api/events HTTP/1.0\r\n\r\n")));
    tcp::socket reading = stream();
    client.readUntil(reading, "\r\n\r\n");
    // Well past the backlog and what the kernel's buffers can hold for the stalled client.
    constexpr std::uint64_t batch = EventStream::pageSize / 2;
    constexpr std::uint64_t batches = 160;
    for (std::uint64_t sent = batch; sent <= batch * batches; sent += batch) {
        logRecords(batch);
        ASSERT_THAT(client.readUntil(reading, "id: " + std::to_string(sent) + "\n"),
                    HasSubstr("id: " + std::to_string(sent) + "\n"));
    }
    const auto start = Clock::now();
    const std::string got = client.readUntil(stalled, std::string(1, '\0'), 20);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << "the stalled stream stayed open";
    EXPECT_THAT(got, StartsWith("HTTP/1.0 200 OK"));
    EXPECT_THAT(got, ::testing::Not(HasSubstr("id: " + std::to_string(batch * batches) + "\n")));
}

// A flood from one address (127.0.0.2) cannot push out another client (127.0.0.1) that
// connected before it and has yet to send its request: past its share the flood only takes
// the places of its own connections. Ordinary GETs beside the flood are all answered.
TEST_F(FeedServiceApiTest, AFloodFromOneAddressEvictsOnlyItsOwnConnections) {
    const auto fromFlood = [&] {
        tcp::socket socket(client.io);
        socket.open(tcp::v4());
        socket.bind({asio::ip::make_address("127.0.0.2"), 0});
        socket.connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.port())});
        return socket;
    };
    tcp::socket early = client.open();
    std::vector<tcp::socket> flood;
    for (std::size_t i = 0; i < 2 * FeedService::maxConnections; ++i) {
        flood.push_back(fromFlood());
    }
    // The flood's first connection is closed once the feed has taken the flood in.
    EXPECT_EQ(client.readUntil(flood.front(), std::string(1, '\0'), 5), "");
    asio::write(early, asio::buffer(std::string("GET / HTTP/1.0\r\n\r\n")));
    EXPECT_THAT(client.readUntil(early, std::string(1, '\0')), StartsWith("HTTP/1.0 200 OK"));

    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        flood.push_back(fromFlood());
        flood.push_back(fromFlood());
        tcp::socket get = client.open();
        flood.push_back(fromFlood());
        asio::write(get, asio::buffer(std::string("GET /api/latest HTTP/1.0\r\n\r\n")));
        answered += client.readUntil(get, std::string(1, '\0')).starts_with("HTTP/1.0 ");
    }
    EXPECT_EQ(answered, 100);
}

TEST_F(FeedServiceApiTest, ItListensOnlyWhereItIsBound) {
    tcp::socket elsewhere(client.io);
    boost::system::error_code error;
    elsewhere.connect(
        {asio::ip::make_address("127.0.0.2"), static_cast<unsigned short>(service.port())}, error);
    EXPECT_TRUE(error);
    EXPECT_THAT(client.get("/"), StartsWith("HTTP/1.0 200 OK"));
}

}  // namespace
}  // namespace kav::testing
