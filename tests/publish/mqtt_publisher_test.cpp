// The MQTT publisher against a real mosquitto: the feed's JSON on every topic, nothing lost or
// repeated while the broker is away, older queue files, TLS and a wrong password.
#include "publish/mqtt_publisher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "history/history_connection.h"
#include "history/history_writer.h"
#include "mosquitto.h"
#include "publish/message_queue.h"
#include "publish/queue_import.h"
#include "support/harness.h"
#include "support/process.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using Kind = PublisherNotice::Kind;

// Only its distance from the fixed clock in options() matters: that clock stands 0.12 s later,
// which gives the "age_ms" of 120. Doubles of this size are less than a microsecond apart, so the
// fraction survives.
constexpr double frameSeconds = 1797240000.0;

// The history id of the test's history, which every message names.
std::string historyId;

// The weight is made from `id`: record(3) weighs "3.50". The history numbers its messages itself,
// and its number equals this one only while nothing but such records has been logged in sequence.
LoggedRecord record(std::uint64_t id) {
    return {id, "2026-12-14T09:10:37.120+01:00", std::to_string(id) + ".50", "1.0", "kg", {}};
}

// The record of weight `weight` as it goes out with id `id` of the history.
std::string recordText(std::uint64_t weight, std::uint64_t id = 0) {
    // An `id` of 0 means the weight serves as id too. recordText(3) has id 3 and weight 3.50;
    // recordText(9, 310) has id 310 and weight 9.50.
    return "{\"id\": " + std::to_string(id == 0 ? weight : id) + ", \"history\": \"" + historyId +
           "\", \"time\": \"2026-12-14T09:10:37.120+01:00\", \"weight\": " +
           std::to_string(weight) + ".50, \"tare\": 1.0, \"unit\": \"kg\"}";
}

// Records whose ids in the history are their weights.
std::vector<std::string> recordTexts(std::uint64_t first, std::uint64_t last) {
    // Both ends are included: recordTexts(1, 6) gives six texts.
    std::vector<std::string> texts;
    for (std::uint64_t id = first; id <= last; ++id) {
        texts.push_back(recordText(id));
    }
    return texts;
}

ReadoutSaved readout(int rows, const std::string& file) {
    ReadoutSaved saved{file, {}, 1, {}, {}};
    for (int row = 1; row <= rows; ++row) {
        saved.rows.push_back({std::to_string(row), "14.12.26", "09:10", "12.30", "kg"});
    }
    return saved;
}

// A read-out's messages when its first row has id `first` in the history.
std::vector<std::string> readoutTexts(int rows, const std::string& file, std::uint64_t first) {
    // Each row is a message with an id of its own, and the summary takes the next one. With two
    // rows and `first` 4, the rows have ids 4 and 5 and the summary has 6, so a read-out uses up
    // rows + 1 ids.
    const auto head = [](std::uint64_t id) {
        return "{\"id\": " + std::to_string(id) + ", \"history\": \"" + historyId + "\", ";
    };
    std::vector<std::string> texts;
    for (int row = 1; row <= rows; ++row) {
        texts.push_back(head(first + row - 1) + "\"row\": [\"" + std::to_string(row) +
                        "\", \"14.12.26\", \"09:10\", \"12.30\", \"kg\"]}");
    }
    texts.push_back(head(first + rows) + "\"file\": \"" + file +
                    "\", \"records\": " + std::to_string(rows) + ", \"trash\": 1}");
    return texts;
}

// Where two long lists of messages part, for a failure that a person can read; empty when
// they are the same.
std::string difference(const std::vector<std::string>& got,
                       const std::vector<std::string>& expected) {
    // Runs to the end of the longer list, so a missing or surplus message counts as a difference.
    // If three messages came where four were expected, the result begins "message 3 of 3:
    // (nothing)", as positions count from 0.
    for (std::size_t i = 0; i < got.size() || i < expected.size(); ++i) {
        const std::string a = i < got.size() ? got[i] : "(nothing)";
        const std::string b = i < expected.size() ? expected[i] : "(nothing)";
        if (a != b) {
            return "message " + std::to_string(i) + " of " + std::to_string(got.size()) + ": " + a +
                   " instead of " + b;
        }
    }
    return {};
}

// Runs a program to its end; its exit code.
int runToEnd(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    // The result of the wait is not needed: terminate() supplies the exit code, and it also ends a
    // program that still runs after 30 seconds. Programs run in `folder`, so their arguments can
    // be bare file names.
    Process process(arguments, folder.string());
    eventually([&] { return !process.running(); }, 30s);
    return process.terminate();
}

// The broker is configured but not started here, because some tests need a publisher that finds
// none. Publishers are locals of the tests and so are gone before the history they use is
// destroyed.
class MqttPublisherTest : public ::testing::Test {
  protected:
    // Members are initialised before this body, so the history already exists when its id is read.
    // The id goes into a variable outside the class because the text helpers are free functions.
    MqttPublisherTest() { historyId = HistoryConnection(history.place()).newest()->history; }
    // As the tool tells it: into the history first, then the news to the publisher.
    ToolEventListeners tell(MqttPublisher& publisher) {
        // Built anew for each event and keeps nothing between them. A test with two publishers
        // chooses here which one hears the news, while both share one history and one run of ids.
        ToolEventListeners events;
        events.setHistory(&history);
        events.add(publisher);
        return events;
    }
    MqttSettings settings() const {
        return {broker.uri(), "kav/test", "kav-test-scale", "", "", false, ""};
    }
    PublisherOptions options() const {
        PublisherOptions options;
        options.history = history.place();
        // The client library notices a finished TCP connect up to a second late.
        options.connectTimeout = 5s;
        // Short pauses between attempts keep the tests quick that wait for a returning broker or
        // for several failures.
        options.retryFirst = 50ms;
        options.retryLongest = 400ms;
        options.now = [] { return frameSeconds + 0.12; };
        return options;
    }
    // Collects the publisher's notices until one of `kind` has come.
    bool noticed(MqttPublisher& publisher, Kind kind, std::chrono::milliseconds limit = 15s) {
        // Taken notices pile up in `notices` for the whole test and the search covers them all, so
        // a kind that came earlier is found at once, even if another publisher gave it.
        return eventually(
            [&] {
                for (PublisherNotice& notice : publisher.takeNotices()) {
                    notices.push_back(std::move(notice));
                }
                return std::any_of(notices.begin(), notices.end(),
                                   [kind](const PublisherNotice& n) { return n.kind == kind; });
            },
            limit);
    }
    std::size_t noticeCount(MqttPublisher& publisher, Kind kind) {
        // Called for its side effect: it moves the waiting notices into `notices`. The kind asked
        // for and the answer do not matter, and the limit of zero keeps it from waiting.
        noticed(publisher, Kind::debug, 0ms);
        return static_cast<std::size_t>(
            std::count_if(notices.begin(), notices.end(),
                          [kind](const PublisherNotice& n) { return n.kind == kind; }));
    }
    static bool connected(MqttPublisher& publisher, bool state = true) {
        return eventually([&] { return publisher.status().connected == state; }, 15s);
    }

    // Declared first so that it is destroyed last: the history and the broker both keep files in
    // it. The history's callback turns whatever it reports into a test failure, so a test that
    // expects trouble makes a writer of its own.
    ScratchDir scratch;
    HistoryWriter history{scratch.path() / "kav-history.sqlite",
                          [](const std::string& line) { ADD_FAILURE() << line; }};
    Mosquitto broker{scratch.path() / "broker"};
    std::vector<PublisherNotice> notices;
};

TEST_F(MqttPublisherTest, EveryTopicCarriesTheFeedsJsonByteForByte) {
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "kav/test/#", "kav-test-subscriber");
    MqttPublisher publisher(settings(), options());
    publisher.start();
    ASSERT_TRUE(connected(publisher));

    LiveWeight weight{"12.30", "1.0", "kg",         "01",
                      true,    false, frameSeconds, "2026-12-14T09:10:37.000+01:00"};
    publisher.liveWeight(weight);
    tell(publisher).recordLogged(record(1));
    tell(publisher).journalWritten({"print", {{"2026-12-14", "09:10:37", "12.30", "kg"}}, {}});
    // The last value contains quotation marks itself, to show that they come out escaped in the
    // JSON.
    tell(publisher).journalWritten(
        {"total", {{"2026-12-14", "09:10:40", "12.30", "kg"}, {"Total", "\"24.60\"", "kg"}}, {}});
    tell(publisher).readoutSaved(readout(2, "/data/2026-12-14_09-10-37.csv"));
    // One status, one weight, one record, two journal entries, two rows and a summary make 8. The
    // record has history id 1, the journal entries 2 and 3, and the read-out 4 to 6; status and
    // weight carry no id.
    const auto received = subscriber.waitFor(8);

    EXPECT_EQ(subscriber.payloads("kav/test/status"), std::vector<std::string>{"online"});
    EXPECT_EQ(subscriber.payloads("kav/test/weight"),
              std::vector<std::string>{
                  "{\"weight\": 12.30, \"tare\": 1.0, \"unit\": \"kg\", \"stable\": true, "
                  "\"tared\": false, \"scale\": \"01\", \"time\": "
                  "\"2026-12-14T09:10:37.000+01:00\", \"age_ms\": 120}"});
    EXPECT_EQ(subscriber.payloads("kav/test/records"), recordTexts(1, 1));
    EXPECT_EQ(subscriber.payloads("kav/test/journal"),
              (std::vector<std::string>{
                  "{\"id\": 2, \"history\": \"" + historyId +
                      "\", \"kind\": \"print\", \"rows\": [[\"2026-12-14\", \"09:10:37\", "
                      "\"12.30\", \"kg\"]]}",
                  "{\"id\": 3, \"history\": \"" + historyId +
                      "\", \"kind\": \"total\", \"rows\": [[\"2026-12-14\", \"09:10:40\", "
                      "\"12.30\", \"kg\"], [\"Total\", \"\\\"24.60\\\"\", \"kg\"]]}"}));
    EXPECT_EQ(subscriber.payloads("kav/test/readout"),
              readoutTexts(2, "/data/2026-12-14_09-10-37.csv", 4));
    EXPECT_EQ(received.size(), 8u);
    EXPECT_TRUE(eventually([&] { return publisher.status().waiting == 0; }));

    // A subscriber that comes later finds the last weight and the status kept for it.
    publisher.stop();
    // A new client id and a clean session leave nothing queued for this subscriber, so it gets
    // retained messages only. The publisher has stopped by now, which makes the kept status
    // "offline".
    Subscriber late(broker.uri(), "kav/test/#", "kav-test-late", false);
    auto kept = late.waitFor(2);
    // Retained messages of different topics may come in either order; sorted, status stands before
    // weight.
    std::sort(kept.begin(), kept.end(),
              [](const Received& a, const Received& b) { return a.topic < b.topic; });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], (Received{"kav/test/status", "offline", true}));
    EXPECT_EQ(kept[1].topic, "kav/test/weight");
    EXPECT_TRUE(kept[1].retained);
    EXPECT_EQ(noticeCount(publisher, Kind::connected), 1u);
}

// The broker goes away between two logged records and stays away while more are logged and a
// read-out is saved: every message waits and comes once, in order, when it is back.
TEST_F(MqttPublisherTest, NothingIsLostOrRepeatedWhileTheBrokerIsAway) {
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "kav/test/#", "kav-test-subscriber");
    MqttPublisher publisher(settings(), options());
    publisher.start();
    ASSERT_TRUE(connected(publisher));
    for (std::uint64_t id = 1; id <= 3; ++id) {
        tell(publisher).recordLogged(record(id));
    }
    ASSERT_TRUE(subscriber.waitForMessage("kav/test/records", recordText(3)));
    // That the subscriber has a message does not prove that its acknowledgement reached the
    // publisher. Stopping the broker before it did would leave a message to send again and upset
    // the exact comparison below.
    ASSERT_TRUE(eventually([&] { return publisher.status().waiting == 0; }));

    broker.stop();
    ASSERT_TRUE(connected(publisher, false));
    ASSERT_TRUE(noticed(publisher, Kind::lost));
    const int rows = 300;
    for (std::uint64_t id = 4; id <= 6; ++id) {
        tell(publisher).recordLogged(record(id));
    }
    tell(publisher).readoutSaved(readout(rows, "/data/away.csv"));
    for (std::uint64_t id = 7; id <= 8; ++id) {
        tell(publisher).recordLogged(record(id));
    }
    // Records 4 to 8 are five messages, the read-out is 300 rows and a summary: 306 in all.
    EXPECT_TRUE(eventually([&] { return publisher.status().waiting == 5u + rows + 1; }));
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(connected(publisher));
    tell(publisher).recordLogged(record(9));

    // The last record is the last message: anything sent twice would come before it. The
    // read-out took ids 7 to 307 between the records.
    const std::uint64_t last = 6 + rows + 1 + 3;
    ASSERT_TRUE(subscriber.waitForMessage("kav/test/records", recordText(9, last)));
    std::vector<std::string> records = recordTexts(1, 6);
    // With 300 rows `last` is 310. The rows took ids 7 to 306 and the summary 307, so the weights
    // 7, 8 and 9 have the ids 308, 309 and 310.
    for (std::uint64_t weight : {7, 8, 9}) {
        records.push_back(recordText(weight, last - 9 + weight));
    }
    EXPECT_EQ(difference(subscriber.payloads("kav/test/records"), records), "");
    EXPECT_EQ(difference(subscriber.payloads("kav/test/readout"),
                         readoutTexts(rows, "/data/away.csv", 7)),
              "");
    // The broker may say "offline" for the tool as it goes down.
    auto status = subscriber.payloads("kav/test/status");
    std::erase(status, "offline");
    // One "online" for each of the two connections.
    EXPECT_EQ(status, (std::vector<std::string>{"online", "online"}));
    EXPECT_TRUE(eventually([&] { return publisher.status().waiting == 0; }));
    EXPECT_EQ(noticeCount(publisher, Kind::lost), 1u);
    EXPECT_EQ(noticeCount(publisher, Kind::back), 1u);
}

// A broker that dies with messages on the wire has taken some whose acknowledgement never
// left it: QoS 1 sends those again. Nothing is lost, the read-out's summary still comes last,
// and no more is repeated than was on its way.
TEST_F(MqttPublisherTest, ABrokerThatDiesMidReadOutCostsNoMoreThanARepeat) {
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "kav/test/#", "kav-test-subscriber");
    MqttPublisher publisher(settings(), options());
    publisher.start();
    ASSERT_TRUE(connected(publisher));
    const int rows = 2000;
    tell(publisher).readoutSaved(readout(rows, "/data/long.csv"));
    // The status and the first 50 of 2001 read-out messages: enough to know that sending is under
    // way, early enough to stop the broker in the middle of it.
    subscriber.waitFor(1 + 50);
    broker.stop();
    ASSERT_TRUE(noticed(publisher, Kind::lost));
    // With nothing left waiting, the broker would have stopped too late and the rest of the test
    // would show nothing.
    EXPECT_GT(publisher.status().waiting, 0u) << "stopped after the read-out went out";
    ASSERT_TRUE(broker.start()) << broker.log();
    const std::vector<std::string> expected = readoutTexts(rows, "/data/long.csv", 1);
    ASSERT_TRUE(subscriber.waitForMessage("kav/test/readout", expected.back()));

    const std::vector<std::string> got = subscriber.payloads("kav/test/readout");
    EXPECT_EQ(got.back(), expected.back());
    // Every message has its own id, so removing equal neighbours after sorting removes repeats
    // only. What is left must be the full read-out, whatever the order in which the repeats came.
    std::vector<std::string> distinct = got;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::string> all = expected;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(distinct, all);
    // The sizes are unsigned, so a list shorter than expected would wrap round to a huge number
    // and fail here as well.
    EXPECT_LE(got.size() - expected.size(), static_cast<std::size_t>(options().window));
    EXPECT_TRUE(eventually([&] { return publisher.status().waiting == 0; }));
}

TEST_F(MqttPublisherTest, TheQueueOutlivesARestartOfTheTool) {
    {
        // No broker runs yet, so all four records stay in the history. The block destroys this
        // publisher before the second one starts with the same client id and the same history.
        MqttPublisher first(settings(), options());
        first.start();
        for (std::uint64_t id = 1; id <= 4; ++id) {
            tell(first).recordLogged(record(id));
        }
        ASSERT_TRUE(noticed(first, Kind::unreachable));
        EXPECT_TRUE(eventually([&] { return first.status().waiting == 4u; }));
        EXPECT_FALSE(first.status().connected);
    }
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "kav/test/#", "kav-test-subscriber");
    MqttPublisher second(settings(), options());
    second.start();
    tell(second).recordLogged(record(5));
    // The "online" of the second publisher and five records. The first never connected, so it adds
    // no status of its own.
    subscriber.waitFor(1 + 5);
    EXPECT_EQ(subscriber.payloads("kav/test/records"), recordTexts(1, 5));
    EXPECT_TRUE(eventually([&] { return second.status().waiting == 0; }));
}

// A history that cannot take an older queue leaves the file whole for the next start and keeps
// none of its messages to write later: that start would import and send them again.
TEST_F(MqttPublisherTest, AnOlderQueueFileTheHistoryCannotTakeWaitsForTheNextStart) {
    const auto file = scratch.path() / "kav-mqtt-queue.txt";
    {
        MessageQueue old(file, 100);
        old.push({"kav/test/records", "{\"id\": 41, \"weight\": 1.0}"});
    }
    const auto blockedFile = scratch.path() / "blocked.sqlite";
    // A directory in the place of the database file keeps the history from being opened. The
    // writer's callback ignores its complaints, since they are expected here.
    std::filesystem::create_directory(blockedFile);
    HistoryWriter blocked{blockedFile, [](const std::string&) {}};
    EXPECT_NE(importQueueFile(blocked, file).find("does not take its messages yet"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(file));
    // With the obstacle gone the writer could write whatever it had kept. That check() has nothing
    // to report and the newest id is still 0 shows that it kept nothing.
    std::filesystem::remove(blockedFile);
    EXPECT_FALSE(blocked.check()) << "the queue's messages were kept to be written later";
    EXPECT_EQ(blocked.newest(), 0u);
}

// An older run's queue file is taken into the history once, in order, and its messages go
// out as they were before what is logged now; the file is renamed, so a restart sends nothing
// of it again.
TEST_F(MqttPublisherTest, AnOlderQueueFileIsImportedOnceAndSentFirst) {
    const auto file = scratch.path() / "kav-mqtt-queue.txt";
    {
        MessageQueue old(file, 100);
        old.push({"kav/test/records", "{\"id\": 41, \"weight\": 1.0}"});
        old.push({"kav/test/readout", "[\"1\", \"x\"]"});
    }
    // The phrase has to start two characters after the length of the path, so a line that opens
    // with the path fits. A missing phrase gives npos and fails too.
    EXPECT_EQ(importQueueFile(history, file).find("imported into the history"),
              file.string().size() + 2);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "kav-mqtt-queue.txt.imported"));
    EXPECT_EQ(importQueueFile(history, file), "");

    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "kav/test/#", "kav-test-subscriber");
    MqttPublisher publisher(settings(), options());
    publisher.start();
    // The two imported messages took ids 1 and 2, so this record gets 3. The imported ones keep
    // their old text, with the id 41 in it and no history named.
    tell(publisher).recordLogged(record(3));
    ASSERT_TRUE(subscriber.waitForMessage("kav/test/records", recordText(3)));
    EXPECT_EQ(subscriber.payloads("kav/test/records"),
              (std::vector<std::string>{"{\"id\": 41, \"weight\": 1.0}", recordText(3)}));
    EXPECT_EQ(subscriber.payloads("kav/test/readout"), std::vector<std::string>{"[\"1\", \"x\"]"});
    EXPECT_TRUE(eventually([&] { return publisher.status().waiting == 0; }));
    publisher.stop();

    // Everything acknowledged: the next run starts after it.
    MqttPublisher next(settings(), options());
    next.start();
    tell(next).recordLogged(record(4));
    ASSERT_TRUE(subscriber.waitForMessage("kav/test/records", recordText(4)));
    // The imported record and records 3 and 4. Anything sent again would have come before record
    // 4, for which the test has just waited.
    EXPECT_EQ(subscriber.payloads("kav/test/records").size(), 3u);
}

class MqttSecuredBrokerTest : public MqttPublisherTest {
  protected:
    // The folder in which the fixture's own broker was configured. A broker built here overwrites
    // that mosquitto.conf and has a different port, so these tests leave `broker` unstarted and
    // replace the address from settings().
    std::filesystem::path folder() const { return scratch.path() / "broker"; }
};

TEST_F(MqttSecuredBrokerTest, TlsWithATestCertificate) {
    const auto dir = folder();
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
    const std::string openssl = "/usr/bin/openssl";
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};
    const auto request = [&](std::vector<std::string> arguments) {
        std::vector<std::string> all{openssl, "req"};
        all.insert(all.end(), ec.begin(), ec.end());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runToEnd(all, dir);
    };
    ASSERT_EQ(request({"-x509", "-days", "2", "-keyout", "ca.key", "-out", "ca.pem", "-subj",
                       "/CN=kav test CA"}),
              0);
    ASSERT_EQ(request({"-x509", "-days", "2", "-keyout", "other.key", "-out", "other.pem", "-subj",
                       "/CN=someone else"}),
              0);
    ASSERT_EQ(request({"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}),
              0);
    ASSERT_EQ(
        runToEnd({openssl, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"},
                 dir),
        0);
    const int tlsPort = freeLoopbackPort();
    Mosquitto tlsBroker(
        dir, "listener " + std::to_string(tlsPort) + " 127.0.0.1\nallow_anonymous true\ncafile " +
                 (dir / "ca.pem").string() + "\ncertfile " + (dir / "server.pem").string() +
                 "\nkeyfile " + (dir / "server.key").string());
    ASSERT_TRUE(tlsBroker.start(tlsPort)) << tlsBroker.log();
    Subscriber subscriber(tlsBroker.uri(), "kav/test/#", "kav-test-subscriber");

    MqttSettings secured = settings();
    secured.broker = "ssl://127.0.0.1:" + std::to_string(tlsPort);
    secured.tls = true;
    secured.cafile = (dir / "ca.pem").string();
    MqttPublisher publisher(secured, options());
    publisher.start();
    ASSERT_TRUE(connected(publisher)) << tlsBroker.log();
    tell(publisher).recordLogged(record(1));
    subscriber.waitFor(2);
    EXPECT_EQ(subscriber.payloads("kav/test/records"), recordTexts(1, 1));

    // A broker whose certificate the CA file does not vouch for is never talked to.
    secured.cafile = (dir / "other.pem").string();
    secured.clientId = "kav-test-doubter";
    MqttPublisher doubter(secured, options());
    doubter.start();
    ASSERT_TRUE(noticed(doubter, Kind::unreachable));
    EXPECT_FALSE(doubter.status().connected);
    // ... and the log says why, from the TLS layer's error, not a bare connect failure.
    const auto refusal = std::find_if(notices.begin(), notices.end(), [](const auto& notice) {
        return notice.kind == Kind::unreachable;
    });
    EXPECT_EQ(
        operatorLine(*refusal),
        "MQTT broker not reachable: the broker's certificate is not trusted by " + secured.cafile);
}

TEST_F(MqttSecuredBrokerTest, AWrongPasswordIsRefusedAndSaidOnce) {
    const auto dir = folder();
    std::filesystem::create_directories(dir);
    // -c creates the file and -b takes the password from the command line, so nothing waits for
    // input.
    ASSERT_EQ(runToEnd({"/usr/bin/mosquitto_passwd", "-b", "-c", (dir / "passwd").string(), "scale",
                        "right-password"},
                       dir),
              0);
    const int lockedPort = freeLoopbackPort();
    Mosquitto locked(dir, "listener " + std::to_string(lockedPort) +
                              " 127.0.0.1\nallow_anonymous false\npassword_file " +
                              (dir / "passwd").string());
    ASSERT_TRUE(locked.start(lockedPort)) << locked.log();
    Subscriber subscriber(locked.uri(), "kav/test/#", "kav-test-subscriber");

    MqttSettings account = settings();
    account.broker = "tcp://127.0.0.1:" + std::to_string(lockedPort);
    account.username = "scale";
    account.password = "wrong-password";
    MqttPublisher refused(account, options());
    refused.start();
    ASSERT_TRUE(noticed(refused, Kind::unreachable));
    // Tried again and again, said once, the password in no line.
    ASSERT_TRUE(eventually([&] {
        // Moves new notices into `notices` on each round, so the count of failed attempts can
        // grow. Only after three of them does a single "unreachable" show that repeats are not
        // announced.
        noticed(refused, Kind::debug, 0ms);
        return std::count_if(notices.begin(), notices.end(), [](const PublisherNotice& n) {
                   return n.detail.find("failed") != std::string::npos;
               }) >= 3;
    }));
    EXPECT_EQ(noticeCount(refused, Kind::unreachable), 1u);
    const auto refusal = std::find_if(notices.begin(), notices.end(), [](const PublisherNotice& n) {
        return n.kind == Kind::unreachable;
    });
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the text.
    EXPECT_EQ(operatorLine(*refusal).rfind("MQTT broker not reachable: not authorised", 0), 0u)
        << operatorLine(*refusal);
    EXPECT_FALSE(refused.status().connected);
    // The configured password itself contains this word, so a notice that quoted it would be
    // caught.
    for (const PublisherNotice& notice : notices) {
        EXPECT_EQ(notice.detail.find("password"), std::string::npos) << notice.detail;
    }
    // Stopped before the next publisher, which uses the same client id and the same history.
    refused.stop();

    account.password = "right-password";
    MqttPublisher admitted(account, options());
    admitted.start();
    ASSERT_TRUE(connected(admitted)) << locked.log();
    tell(admitted).recordLogged(record(1));
    subscriber.waitFor(2);
    EXPECT_EQ(subscriber.payloads("kav/test/records"), recordTexts(1, 1));
}

TEST_F(MqttPublisherTest, ABrokerThatNeverAnswersHoldsNothingUp) {
    // A port that takes connections into its backlog and never says a word.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one, which getsockname then reads back. The
    // kernel completes connections to a listening socket without accept(), so the publisher gets
    // its TCP connection but no answer to its MQTT request.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    MqttSettings silent = settings();
    silent.broker = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    MqttPublisher publisher(silent, options());
    publisher.start();
    // Logged while the publisher is stuck on the silent broker. No acknowledgement can come, so
    // the number waiting has to reach exactly 1000.
    for (std::uint64_t id = 1; id <= 1000; ++id) {
        tell(publisher).recordLogged(record(id));
    }
    EXPECT_TRUE(eventually([&] { return publisher.status().waiting == 1000u; }));
    ASSERT_TRUE(noticed(publisher, Kind::unreachable));
    EXPECT_FALSE(publisher.status().connected);
    const auto before = std::chrono::steady_clock::now();
    publisher.stop();
    // The exit waits at most for one slice of the connect wait, not the broker.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    ::close(fd);
    // Nothing acknowledged: all of it waits after the mark for the next run.
    HistoryConnection after(history.place());
    // Read through a new connection after the stop, so this checks what the next run will find in
    // the history, not what the publisher held in memory.
    EXPECT_EQ(after.mark(publisher.outbox(), 999), 0u);
    EXPECT_EQ(after.newest()->newest, 1000u);
}

}  // namespace
}  // namespace kav::testing
