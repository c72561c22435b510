// The real kav-setup binary with an <mqtt> element, against kav-scale-sim and mosquitto: what
// reaches a subscriber, and what a bad value does.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "mosquitto.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;

class ToolMqttTest : public ::testing::Test {
  protected:
    void startTool(const std::string& mqtt) {
        std::string settings =
            settingsFor(scale->link() + " - simulated scale", scratch.path().string(), "9600", 1);
        const std::string empty = "<extended/>";
        settings.replace(settings.find(empty), empty.size(), "<extended>" + mqtt + "</extended>");
        writeFile(scratch.file("kav-com.xml"), settings);
        tool = std::make_unique<Process>(std::vector<std::string>{KAV_SETUP_BINARY, "-debug"},
                                         scratch.path().string(),
                                         std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    }
    bool traced(const std::string& text) const {
        return readFile(scratch.file("debug.txt")).find(text) != std::string::npos;
    }

    ScratchDir scratch;
    Mosquitto broker{scratch.path() / "broker"};
    std::unique_ptr<SimulatedScale> scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
    std::unique_ptr<Process> tool;
};

TEST_F(ToolMqttTest, WeightsRecordsAndTheJournalReachASubscriber) {
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "plant/line-1/scale/#", "kav-test-subscriber");
    scale->say("load 1234");
    startTool("<mqtt><broker>" + broker.uri() +
              "</broker><topic>plant/line-1/scale</topic></mqtt>");

    ASSERT_TRUE(subscriber.waitForMessage("plant/line-1/scale/status", "online"))
        << readFile(scratch.file("debug.txt"));
    // Each logged record once, whatever came before it.
    const auto logged = [&](int id) {
        const std::vector<Received> received = subscriber.settle(0ms);
        return std::count_if(received.begin(), received.end(), [&](const Received& message) {
                   return message.topic == "plant/line-1/scale/records" &&
                          message.payload.starts_with("{\"id\": " + std::to_string(id) + ", ");
               }) == 1;
    };
    ASSERT_TRUE(eventually([&] { return logged(1) && logged(2); }, 20s));
    scale->say("print");
    ASSERT_TRUE(eventually(
        [&] {
            subscriber.settle(0ms);
            return !subscriber.payloads("plant/line-1/scale/journal").empty();
        },
        20s));

    const auto weights = subscriber.payloads("plant/line-1/scale/weight");
    ASSERT_FALSE(weights.empty());
    EXPECT_TRUE(weights.back().starts_with("{\"weight\": 12.34, \"tare\": 0.00, \"unit\": \"kg\""))
        << weights.back();
    const std::string journal = subscriber.payloads("plant/line-1/scale/journal").front();
    EXPECT_TRUE(journal.starts_with("{\"id\": ")) << journal;
    EXPECT_NE(journal.find(", \"kind\": \"print\", \"rows\": [["), std::string::npos) << journal;
    EXPECT_TRUE(traced("MQTT broker connected"));

    // A SIGTERM ends the tool as Exit does: it says "offline" itself and leaves the broker
    // cleanly (a tool killed outright would leave that to the broker's will).
    EXPECT_EQ(tool->terminate(15s), 0);
    EXPECT_TRUE(traced("Exit on signal"));
    EXPECT_TRUE(subscriber.waitForMessage("plant/line-1/scale/status", "offline"));
    EXPECT_TRUE(eventually(
        [&] {
            return broker.log().find("Client plant-line-1-scale disconnected") != std::string::npos;
        },
        5s))
        << broker.log();

    // Started again: it goes on after what the broker acknowledged, and a subscriber that
    // counts each record once by (history, id) has every record of data.csv.
    startTool("<mqtt><broker>" + broker.uri() +
              "</broker><topic>plant/line-1/scale</topic></mqtt>");
    const std::regex key(R"re(^\{"id": ([0-9]+), "history": "([0-9a-f]{32})", )re");
    std::set<std::pair<std::string, std::string>> records;
    std::size_t messages = 0;
    const auto everyRecord = [&] {
        subscriber.settle(0ms);
        const auto payloads = subscriber.payloads("plant/line-1/scale/records");
        messages = payloads.size();
        records.clear();
        for (const std::string& payload : payloads) {
            std::smatch found;
            EXPECT_TRUE(std::regex_search(payload, found, key)) << payload;
            records.emplace(found[2], found[1]);
        }
        const int logged = lineCount(scratch.file("data.csv"));
        return logged >= 6 && records.size() == static_cast<std::size_t>(logged);
    };
    EXPECT_TRUE(eventually(everyRecord, 30s))
        << records.size() << " of " << lineCount(scratch.file("data.csv"));
    // Repeated at most what was on its way when the tool went.
    EXPECT_LE(messages - records.size(), 64u);
    std::set<std::string> histories;
    for (const auto& [history, id] : records) {
        histories.insert(history);
    }
    EXPECT_EQ(histories.size(), 1u);
}

TEST_F(ToolMqttTest, ABadValueIsLoggedAndTheToolRunsWithoutMqtt) {
    startTool("<mqtt><broker>ftp://broker.local</broker><topic>plant/line-1/scale</topic></mqtt>");
    ASSERT_TRUE(eventually([&] { return traced("Weight: "); }, 20s))
        << readFile(scratch.file("debug.txt"));
    EXPECT_TRUE(traced("MQTT: <mqtt><broker> \"ftp://broker.local\" is no broker address"));
    EXPECT_FALSE(traced("MQTT connecting"));
    EXPECT_TRUE(tool->running());
}

}  // namespace
}  // namespace kav::testing
