// The real kav-setup binary serving the scale over Modbus TCP, against kav-scale-sim, read by
// clients nobody here wrote (Debian's pymodbus and mbpoll): the map as the feed and the history
// tell it, a silent scale, the command register by settings and address, reads beyond the map.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string>

#include "feed/feed_client.h"
#include "modbus/modbus_peer.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;

std::uint32_t high32(const std::vector<std::uint16_t>& registers, std::size_t at) {
    return (static_cast<std::uint32_t>(registers[at]) << 16) | registers[at + 1];
}
float floatAt(const std::vector<std::uint16_t>& registers, std::size_t at) {
    return std::bit_cast<float>(high32(registers, at));
}
std::int32_t intAt(const std::vector<std::uint16_t>& registers, std::size_t at) {
    return static_cast<std::int32_t>(high32(registers, at));
}
std::vector<std::uint16_t> registersOf(const QJsonObject& result) {
    std::vector<std::uint16_t> registers;
    for (const QJsonValue& value : result["registers"].toArray()) {
        registers.push_back(static_cast<std::uint16_t>(value.toInt()));
    }
    return registers;
}

double epochMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t found = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++found;
    }
    return found;
}

class ToolModbus : public ToolModbusTest {
  protected:
    // The feed's latest weight once the scale shows `weight` and stands still.
    bool feedShows(double weight) {
        const QJsonObject latest = feedJson("/api/latest");
        return latest["weight"].toDouble() == weight && latest["stable"].toBool();
    }
};

TEST_F(ToolModbus, TheMapReadsAsTheFeedAndTheHistory) {
    scale->say("load 1234");
    // One datalogger row at the start, the next an hour later: the last record stays put.
    startTool("", 3600);
    ASSERT_TRUE(eventually(
        [&] {
            return feedShows(12.34) &&
                   !feedJson("/api/records?since=0&limit=100")["records"].toArray().isEmpty();
        },
        20s))
        << trace();
    // The feed's weight as it spells it: its decimals are the scale's.
    const std::string latestText = bodyOf(FeedClient(port).get("/api/latest"));
    const QJsonObject latest =
        QJsonDocument::fromJson(QByteArray::fromStdString(latestText)).object();
    std::smatch spelt;
    ASSERT_TRUE(std::regex_search(latestText, spelt, std::regex(R"("weight": -?[0-9]+\.([0-9]+))")))
        << latestText;
    const int decimals = static_cast<int>(spelt[1].length());
    ASSERT_EQ(decimals, 2) << latestText;
    const double lastDigit = std::pow(10.0, -decimals);
    const QJsonObject records = feedJson("/api/records?since=0&limit=100");
    const QJsonArray logged = records["records"].toArray();
    const auto lastId = static_cast<std::uint64_t>(logged.last().toObject()["id"].toInteger());
    const std::string history = records["history"].toString().toStdString();
    ASSERT_EQ(history.size(), 32u) << history;
    const std::uint32_t generation = std::stoul(history.substr(0, 8), nullptr, 16);

    struct Reader {
        const char* what;
        std::function<std::vector<std::uint16_t>()> read;
    };
    const Reader readers[] = {
        {"pymodbus, input registers",
         [&] {
             return registersOf(pymodbus({"read", "input", "0", "19"}).result);
         }},
        {"pymodbus, holding registers",
         [&] {
             return registersOf(pymodbus({"read", "holding", "0", "19"}).result);
         }},
        {"mbpoll, input registers",
         [&] { return mbpollRegisters(3, 0, 19).value_or(std::vector<std::uint16_t>{}); }},
        {"mbpoll, holding registers",
         [&] { return mbpollRegisters(4, 0, 19).value_or(std::vector<std::uint16_t>{}); }},
    };
    std::uint32_t frames = 0;
    for (const Reader& reader : readers) {
        const std::vector<std::uint16_t> registers = reader.read();
        ASSERT_EQ(registers.size(), 19u) << reader.what;
        EXPECT_EQ(floatAt(registers, 0), static_cast<float>(latest["weight"].toDouble()))
            << reader.what;
        EXPECT_EQ(floatAt(registers, 2), static_cast<float>(latest["tare"].toDouble()))
            << reader.what;
        // The integers count the last digit: hundredths here.
        EXPECT_EQ(registers[8], decimals) << reader.what;
        EXPECT_EQ(intAt(registers, 4), std::lround(latest["weight"].toDouble() / lastDigit))
            << reader.what;
        EXPECT_EQ(intAt(registers, 6), std::lround(latest["tare"].toDouble() / lastDigit))
            << reader.what;
        const std::uint16_t status = registers[9];
        EXPECT_TRUE(status & 0x01) << reader.what << ": live";
        EXPECT_EQ((status & 0x02) != 0, latest["stable"].toBool()) << reader.what;
        EXPECT_EQ((status & 0x04) != 0, latest["tared"].toBool()) << reader.what;
        EXPECT_FALSE(status & 0x08) << reader.what << ": no sum open";
        EXPECT_FALSE(status & 0x10) << reader.what << ": no read-out";
        EXPECT_TRUE(status & 0x20) << reader.what << ": the port is open";
        EXPECT_TRUE(status & 0x40) << reader.what << ": the history is written";
        EXPECT_FALSE(status & 0x80) << reader.what << ": no broker";
        EXPECT_EQ((std::uint64_t{high32(registers, 10)} << 32) | high32(registers, 12), lastId)
            << reader.what;
        // The frames since the start never go back, reader after reader.
        EXPECT_GE(high32(registers, 14), frames) << reader.what;
        frames = high32(registers, 14);
        EXPECT_EQ(latest["unit"].toString(), "kg");
        EXPECT_EQ(registers[16], 1) << reader.what;
        EXPECT_EQ(high32(registers, 17), generation) << reader.what << ", history " << history;
    }
    // mbpoll decodes the 32-bit values itself, high word first (-B).
    const auto floats = mbpoll("3:float", 0, 2);
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->at(0), "12.34");
    EXPECT_EQ(floats->at(2), "0");
    const auto integers = mbpoll("4:int", 4, 2);
    ASSERT_TRUE(integers);
    EXPECT_EQ(integers->at(4), "1234");
    EXPECT_EQ(integers->at(6), "0");
    // Ten frames a second come on counting.
    EXPECT_TRUE(eventually(
        [&] {
            const auto map = ModbusSocket(modbusPort).readMap();
            return map && high32(*map, 14) > frames;
        },
        2s));
    // The feed still shows the same: the map and the feed agree on one reading, not by chance.
    EXPECT_TRUE(feedShows(12.34));
    EXPECT_EQ(feedJson("/api/records?since=0&limit=100")["records"].toArray().size(),
              logged.size());
}

TEST_F(ToolModbus, ASilentScaleClearsTheLiveBitWithinThreeSeconds) {
    scale->say("load 1234");
    startTool("", 0);
    ASSERT_TRUE(eventually([&] { return feedShows(12.34); }, 20s)) << trace();

    // The scale goes silent once the watch has read the map as live.
    std::vector<std::string> command{
        KAV_DEBIAN_PYTHON, "-I", KAV_MODBUS_CLIENT, "127.0.0.1", std::to_string(modbusPort),
        "watch",           "20"};
    Process watch(command, home());
    double silentAt = 0;
    ASSERT_TRUE(eventually(
        [&] {
            if (silentAt == 0 && watch.output().find("\"watching\"") != std::string::npos) {
                scale->say("silence 30");
                silentAt = epochMs();
            }
            return !watch.running();
        },
        30s));
    ASSERT_EQ(watch.terminate(), 0) << watch.output() << watch.errors();
    const std::string output = watch.output();
    const QJsonObject dead =
        QJsonDocument::fromJson(QByteArray::fromStdString(output.substr(output.find('\n') + 1)))
            .object();
    ASSERT_TRUE(dead.contains("deadAt")) << output;
    const double tookMs = dead["deadAt"].toDouble() - silentAt;
    // Stale after two seconds without a frame, seen by a read every 50 ms.
    EXPECT_GT(tookMs, 1500) << output;
    EXPECT_LT(tookMs, 3000) << output;
    const std::vector<std::uint16_t> registers = registersOf(dead);
    ASSERT_EQ(registers.size(), 19u) << output;
    EXPECT_TRUE(std::isnan(floatAt(registers, 0))) << output;
    EXPECT_TRUE(std::isnan(floatAt(registers, 2))) << output;
    EXPECT_EQ(intAt(registers, 4), std::numeric_limits<std::int32_t>::min()) << output;
    EXPECT_EQ(intAt(registers, 6), std::numeric_limits<std::int32_t>::min()) << output;
    EXPECT_EQ(registers[9] & 0x07, 0) << output;
    // The port stays open while the scale is silent.
    EXPECT_TRUE(registers[9] & 0x20) << output;

    // Once it speaks again, so does the map.
    scale->say("resume");
    EXPECT_TRUE(eventually(
        [&] {
            const auto map = ModbusSocket(modbusPort).readMap();
            return map && ((*map)[9] & 0x01) != 0 && floatAt(*map, 0) == 12.34f;
        },
        5s));
}

TEST_F(ToolModbus, TheCommandRegisterObeysOnlyWhereTheSettingsAllow) {
    struct Case {
        const char* what;
        std::string settings;
        bool obeys;
    };
    const Case cases[] = {
        {"without commands", "<commands>False</commands>", false},
        {"commands from this address", "<commands>True</commands><allow>127.0.0.1</allow>", true},
        {"commands from another address only",
         "<commands>True</commands><allow>192.0.2.7 10.1.2.3</allow>", false},
        {"commands from every address", "<commands>True</commands>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (tool) {
            ASSERT_EQ(tool->terminate(10s), 0) << tool->errors();
        }
        const std::size_t eventsBefore = scale->events().size();
        std::filesystem::remove(file("debug.txt"));
        startTool(c.settings, 0);
        ASSERT_TRUE(eventually([&] { return traced("Weight: "); }, 20s)) << trace();

        const ClientRun tare = pymodbus({"write", "100", "1"});
        const ClientRun zero = pymodbus({"write", "100", "2", "--multiple"});
        if (!c.obeys) {
            // Refused at once, nothing sent: illegal function, as for a server without them.
            EXPECT_EQ(tare.result["exception"].toInt(), 1) << tare.output << tare.errors;
            EXPECT_EQ(zero.result["exception"].toInt(), 1) << zero.output << zero.errors;
            // A read after the refusals passes the main loop more than once.
            ASSERT_EQ(registersOf(pymodbus({"read", "input", "0", "19"}).result).size(), 19u);
            const std::string events = scale->events().substr(eventsBefore);
            EXPECT_EQ(events.find("sim: tare"), std::string::npos) << events;
            EXPECT_EQ(events.find("sim: zero"), std::string::npos) << events;
            EXPECT_FALSE(traced("from Modbus client")) << trace();
            continue;
        }
        EXPECT_TRUE(tare.result["written"].toBool()) << tare.output << tare.errors;
        EXPECT_TRUE(zero.result["written"].toBool()) << zero.output << zero.errors;
        // Answered once the code was sent: the scale has it by then or a moment after (each
        // press sends its code three times).
        EXPECT_TRUE(eventually(
            [&] {
                const std::string events = scale->events().substr(eventsBefore);
                return count(events, "sim: tare") > 0 && count(events, "sim: zero") > 0;
            },
            5s))
            << scale->events().substr(eventsBefore);
        const std::string debug = trace();
        EXPECT_EQ(count(debug, "Tara pressed from Modbus client 127.0.0.1:"), 1u) << debug;
        EXPECT_EQ(count(debug, "Null pressed from Modbus client 127.0.0.1:"), 1u) << debug;
        // Values and registers the map has no command for.
        EXPECT_EQ(pymodbus({"write", "100", "4"}).result["exception"].toInt(), 3);
        EXPECT_EQ(pymodbus({"write", "100", "0", "--multiple"}).result["exception"].toInt(), 3);
        EXPECT_EQ(pymodbus({"write", "101", "1"}).result["exception"].toInt(), 2);
        EXPECT_EQ(pymodbus({"write", "0", "1", "--multiple"}).result["exception"].toInt(), 2);
        EXPECT_EQ(count(trace(), "pressed from Modbus client"), 2u) << trace();
    }
}

TEST_F(ToolModbus, ATareFromModbusShowsInTheMapAsInTheFeed) {
    scale->say("load 1234");
    startTool("<commands>True</commands><allow>127.0.0.1</allow>", 0);
    ASSERT_TRUE(eventually([&] { return feedShows(12.34); }, 20s)) << trace();

    // mbpoll writes one value with function 06.
    Process write({KAV_MBPOLL, "-m", "tcp", "-a", "1", "-0", "-r", "100", "-t", "4", "-o", "3",
                   "-p", std::to_string(modbusPort), "127.0.0.1", "1"},
                  home());
    ASSERT_TRUE(eventually([&] { return !write.running(); }, 30s));
    ASSERT_EQ(write.terminate(), 0) << write.output() << write.errors();
    EXPECT_NE(write.output().find("Written 1 references"), std::string::npos) << write.output();
    ASSERT_TRUE(eventually(
        [&] {
            const QJsonObject latest = feedJson("/api/latest");
            return latest["tared"].toBool() && latest["tare"].toDouble() == 12.34 &&
                   latest["weight"].toDouble() == 0 && latest["stable"].toBool();
        },
        10s))
        << scale->events();
    const auto map = mbpollRegisters(3, 0, 19);
    ASSERT_TRUE(map);
    EXPECT_EQ(floatAt(*map, 0), 0.0f);
    EXPECT_EQ(floatAt(*map, 2), 12.34f);
    EXPECT_EQ(intAt(*map, 6), 1234);
    EXPECT_EQ((*map)[9] & 0x07, 0x07);
}

TEST_F(ToolModbus, ACommandWhileThePortIsClosedIsADeviceFailure) {
    startTool("<commands>True</commands>", 0);
    const auto portOpen = [&] {
        const auto map = ModbusSocket(modbusPort).readMap();
        return map && ((*map)[9] & 0x20) != 0;
    };
    ASSERT_TRUE(eventually(portOpen, 20s)) << trace();
    scale->say("unplug");
    ASSERT_TRUE(eventually([&] { return !portOpen(); }, 20s)) << trace();
    const std::size_t eventsBefore = scale->events().size();
    const ClientRun run = pymodbus({"write", "100", "1"});
    EXPECT_EQ(run.result["exception"].toInt(), 4) << run.output << run.errors;
    EXPECT_TRUE(traced("Tara from Modbus client 127.0.0.1:")) << trace();
    EXPECT_TRUE(traced("refused: the port is not open")) << trace();
    EXPECT_EQ(scale->events().find("sim: tare", eventsBefore), std::string::npos);
}

TEST_F(ToolModbus, ReadsBeyondTheMapAnswerIllegalDataAddress) {
    startTool("", 0);
    struct Case {
        const char* table;
        const char* address;
        const char* count;
    };
    for (const Case& c :
         {Case{"input", "18", "2"}, Case{"holding", "19", "1"}, Case{"holding", "100", "1"},
          Case{"input", "0", "20"}, Case{"input", "65535", "1"}}) {
        const ClientRun run = pymodbus({"read", c.table, c.address, c.count});
        EXPECT_EQ(run.result["exception"].toInt(), 2)
            << c.table << " " << c.address << "+" << c.count << ": " << run.output << run.errors;
    }
    std::string errors;
    EXPECT_FALSE(mbpoll("3:hex", 17, 3, &errors));
    EXPECT_NE(errors.find("Illegal data address"), std::string::npos) << errors;
    // The last register is there: the map ends just before 19.
    EXPECT_EQ(registersOf(pymodbus({"read", "holding", "18", "1"}).result).size(), 1u);
}

}  // namespace
}  // namespace kav::testing
