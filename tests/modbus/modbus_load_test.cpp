// Many and hostile Modbus TCP clients on loopback against the real kav-setup reading
// kav-scale-sim: clients polling at once, connections that say nothing or half a request,
// malformed frames, other unit ids, floods, more connections than the server holds. Through all of
// it the line logs records, the feed serves a fresh weight and a well-behaved client is answered.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "modbus/modbus_peer.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// What a well-behaved client must get within this while others misbehave.
constexpr auto answerBound = 1000ms;

class ModbusLoad : public ToolModbusTest {
  protected:
    void SetUp() override {
        ToolModbusTest::SetUp();
        scale->say("load 1234");
        startTool("", 1);
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 1; }, 15s)) << trace();
    }

    // The feed's newest weight's age in ms, or -1 when it does not answer with one.
    long long latestAge() {
        const QJsonObject latest = feedJson("/api/latest");
        return latest.contains("age_ms") ? latest["age_ms"].toInteger() : -1;
    }

    // Checks the line, the feed and a well-behaved client while `attack` runs on a thread of
    // its own, then once more after it. What was seen is printed as figures.
    void whileAttacked(const std::string& name, const std::function<void()>& attack) {
        const int recordsBefore = lineCount(file("data.csv"));
        std::atomic<bool> done{false};
        std::mutex mutex;
        std::condition_variable finished;
        const auto start = Clock::now();
        std::thread attacker([&] {
            attack();
            const std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
        });
        long long worstAge = 0;
        int feedMisses = 0;
        int readsGood = 0;
        int readsBad = 0;
        long long slowestRead = 0;
        while (!done) {
            const long long age = latestAge();
            age < 0 ? ++feedMisses : (worstAge = std::max(worstAge, age), 0);
            const auto readStart = Clock::now();
            const auto map = ModbusSocket(modbusPort).readMap();
            slowestRead = std::max(slowestRead, msSince(readStart));
            (map && ((*map)[9] & 0x01) != 0 ? readsGood : readsBad)++;
            EXPECT_TRUE(tool->running()) << name << ": the tool ended\n" << tool->errors();
            std::unique_lock lock(mutex);
            finished.wait_for(lock, 100ms, [&] { return done.load(); });
        }
        attacker.join();
        std::printf(
            "[%s] attack %lld ms; feed worst age %lld ms, %d misses; well-behaved client "
            "%d good reads, %d failed (slowest %lld ms)\n",
            name.c_str(), msSince(start), worstAge, feedMisses, readsGood, readsBad, slowestRead);
        EXPECT_EQ(feedMisses, 0) << name;
        EXPECT_LT(worstAge, 2000) << name;
        EXPECT_EQ(readsBad, 0) << name;
        EXPECT_LT(slowestRead, answerBound.count()) << name;

        // After it: everything answers at once, and the line went on logging.
        ASSERT_TRUE(tool->running()) << tool->errors();
        const long long age = latestAge();
        EXPECT_GE(age, 0) << name;
        EXPECT_LT(age, 2000) << name;
        EXPECT_TRUE(ModbusSocket(modbusPort).readMap()) << name;
        EXPECT_TRUE(eventually([&] { return lineCount(file("data.csv")) > recordsBefore; }, 5s))
            << name << ": no record logged";
    }
};

TEST_F(ModbusLoad, SixteenClientsPollingAtOnceAreAllAnswered) {
    constexpr int clients = 16;
    constexpr int rounds = 200;
    ClientRun run;
    whileAttacked("16 pollers", [&] {
        run = pymodbus({"poll", std::to_string(clients), std::to_string(rounds)});
    });
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    std::printf("[16 pollers] %s\n", run.output.c_str());
    EXPECT_EQ(run.result["clients"].toInt(), clients);
    EXPECT_EQ(run.result["answered"].toInt(), clients * rounds) << run.output;
    EXPECT_EQ(run.result["failed"].toInt(), 0) << run.output;
    EXPECT_LT(run.result["slowest_ms"].toInt(), answerBound.count()) << run.output;
}

TEST_F(ModbusLoad, SilentAndHalfRequestsHoldNobody) {
    const std::string request = modbusAdu(readPdu(0x04, 0, 19), 1, 0x4242);
    std::vector<std::unique_ptr<ModbusSocket>> silent;
    std::vector<std::unique_ptr<ModbusSocket>> halves;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<ModbusSocket>(modbusPort));
        halves.push_back(std::make_unique<ModbusSocket>(modbusPort));
        // Every cut: in the header, at its end, in the PDU.
        ASSERT_TRUE(halves.back()->send(request.substr(0, 1 + i % (request.size() - 1))));
    }
    ClientRun run;
    whileAttacked("silent and half", [&] { run = pymodbus({"poll", "4", "25"}); });
    EXPECT_EQ(run.result["answered"].toInt(), 100) << run.output << run.errors;
    EXPECT_LT(run.result["slowest_ms"].toInt(), answerBound.count()) << run.output;

    // They were held, not dropped: the rest of each half request is answered.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(halves[i]->send(request.substr(1 + i % (request.size() - 1)))) << i;
        const std::string answer = halves[i]->reply();
        EXPECT_EQ(answer.substr(0, 2), modbusWord(0x4242)) << i;
        EXPECT_TRUE(registersIn(answer)) << i;
        EXPECT_TRUE(silent[i]->readMap()) << i;
    }
}

TEST_F(ModbusLoad, MalformedFramesOtherUnitsAndFloodsLeaveTheLineAndTheFeed) {
    std::mt19937 random(20240611);
    const auto randomBytes = [&](std::size_t most) {
        std::string bytes(std::uniform_int_distribution<std::size_t>(1, most)(random), '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    };
    // A request that breaks its connection, and what the server does with it.
    struct Broken {
        const char* what;
        std::string bytes;
    };
    const std::vector<Broken> closing = {
        {"another protocol id", modbusAdu(readPdu(0x04, 0, 19), 1, 1, 1)},
        {"length 0", modbusWord(1) + modbusWord(0) + modbusWord(0) + '\x01'},
        {"length 1", modbusWord(1) + modbusWord(0) + modbusWord(1) + '\x01'},
        {"length 300", modbusWord(1) + modbusWord(0) + modbusWord(300) + '\x01'},
        {"an HTTP request", "GET /api/latest HTTP/1.0\r\n\r\n"},
    };
    // A request answered by an exception, and its code.
    struct Refused {
        const char* what;
        std::string pdu;
        int code;
    };
    const std::vector<Refused> refused = {
        {"read of 0 registers", readPdu(0x03, 0, 0), 3},
        {"read of 200 registers", readPdu(0x04, 0, 200), 3},
        {"read without its count", std::string("\x04\x00\x00", 3), 3},
        {"read past the map", readPdu(0x04, 10, 10), 2},
        {"write and read", std::string("\x17\x00\x00\x00\x02\x00\x00\x00\x01\x02\x00\x07", 12), 1},
        {"mask write", std::string("\x16\x00\x00\x00\x00\xFF\xFF", 7), 1},
        {"report server id", "\x11", 1},
        {"read exception status", "\x07", 1},
        {"an unknown function", "\x42\x01\x02", 1},
        {"a tare without commands", writePdu(100, 1), 1},
    };
    int closedCount = 0;
    int randomAnswered = 0;
    int randomClosed = 0;
    long long slowestRefusal = 0;
    long long floodMs = 0;
    long long badFloodMs = 0;
    int floodAnswers = 0;
    whileAttacked("malformed", [&] {
        for (int round = 0; round < 30; ++round) {
            for (const Broken& item : closing) {
                ModbusSocket client(modbusPort);
                EXPECT_TRUE(client.send(item.bytes)) << item.what;
                const bool closed = client.closedByServer(2000ms);
                EXPECT_TRUE(closed) << item.what;
                closedCount += closed ? 1 : 0;
            }
            for (const Refused& item : refused) {
                ModbusSocket client(modbusPort);
                const auto start = Clock::now();
                ASSERT_TRUE(client.send(modbusAdu(item.pdu, 1, 77))) << item.what;
                const std::string answer = client.reply();
                slowestRefusal = std::max(slowestRefusal, msSince(start));
                EXPECT_EQ(exceptionIn(answer), item.code) << item.what;
                EXPECT_EQ(answer.substr(0, 2), modbusWord(77)) << item.what;
                // The connection goes on after it.
                EXPECT_TRUE(client.readMap(78)) << item.what;
            }
            // Other unit ids get no answer, and the connection goes on: the next answer is the
            // good request's.
            {
                ModbusSocket client(modbusPort);
                std::string other;
                for (const std::uint8_t unit : {0, 2, 247, 255}) {
                    other += modbusAdu(readPdu(0x04, 0, 19), unit, 1000 + unit);
                    other += modbusAdu(writePdu(100, 1), unit, 2000 + unit);
                }
                ASSERT_TRUE(client.send(other + modbusAdu(readPdu(0x03, 0, 19), 1, 9)));
                const std::string answer = client.reply();
                EXPECT_EQ(answer.substr(0, 2), modbusWord(9));
                EXPECT_TRUE(registersIn(answer));
            }
            // Random bytes: answered or dropped, nothing else.
            ModbusSocket client(modbusPort);
            client.send(randomBytes(600));
            if (!client.reply(300ms).empty()) {
                ++randomAnswered;
            } else if (client.closedByServer(300ms)) {
                ++randomClosed;
            }
        }
        // A flood of reads, pipelined: all answered in order, or the connection dropped when it
        // does not take its answers.
        {
            ModbusSocket client(modbusPort);
            std::string flood;
            for (int i = 0; i < 5000; ++i) {
                flood += modbusAdu(readPdu(0x04, 0, 19), 1, static_cast<std::uint16_t>(i));
            }
            const auto start = Clock::now();
            client.send(flood, 10000ms);
            for (int i = 0; i < 5000; ++i) {
                const std::string answer = client.reply();
                if (answer.empty()) {
                    break;
                }
                EXPECT_EQ(answer.substr(0, 2), modbusWord(static_cast<std::uint16_t>(i)));
                ++floodAnswers;
            }
            floodMs = msSince(start);
        }
        // A flood of refused reads: each answered at once.
        {
            ModbusSocket client(modbusPort);
            std::string flood;
            for (int i = 0; i < 500; ++i) {
                flood += modbusAdu(readPdu(0x03, 0, i % 2 == 0 ? 0 : 500), 1,
                                   static_cast<std::uint16_t>(i));
            }
            const auto start = Clock::now();
            ASSERT_TRUE(client.send(flood));
            int answered = 0;
            while (answered < 500 && exceptionIn(client.reply()) == 3) {
                ++answered;
            }
            EXPECT_EQ(answered, 500);
            badFloodMs = msSince(start);
        }
    });
    std::printf(
        "[malformed] %d closed; random bytes %d answered, %d closed; slowest refusal "
        "%lld ms; flood of 5000 reads: %d answered in %lld ms; 500 refused reads in "
        "%lld ms\n",
        closedCount, randomAnswered, randomClosed, slowestRefusal, floodAnswers, floodMs,
        badFloodMs);
    EXPECT_LT(slowestRefusal, answerBound.count());
    EXPECT_LT(badFloodMs, 5000);
}

TEST_F(ModbusLoad, BeyondSixtyFourConnectionsTheNewestIsServedAndTheQuietestDropped) {
    std::vector<std::unique_ptr<ModbusSocket>> held;
    // One after the other: the first is the one quiet the longest.
    for (std::uint16_t i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<ModbusSocket>(modbusPort));
        ASSERT_TRUE(held.back()->readMap(i)) << i;
    }
    // Not while attacked: the checks' own connections would take the places in question.
    ModbusSocket newest(modbusPort);
    EXPECT_TRUE(newest.readMap(1000));
    EXPECT_TRUE(held[0]->closedByServer(2000ms));
    // The others were not touched.
    for (std::size_t i = 1; i < held.size(); ++i) {
        EXPECT_TRUE(held[i]->readMap(static_cast<std::uint16_t>(i))) << i;
    }
    EXPECT_TRUE(newest.readMap(1001));
    const long long age = latestAge();
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 2000);
}

}  // namespace
}  // namespace kav::testing
