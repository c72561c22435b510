// The real kav-setup binary against a mosquitto that takes no packet over 1 MB: a message too
// large for it is set aside, once, and the ones after it still reach a subscriber.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "history/history_connection.h"
#include "history/history_database.h"
#include "mosquitto.h"
#include "publish/mqtt_start.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
const std::string huge(2 * 1024 * 1024, 'x');

struct SetAsideCase {
    const char* name;
    // Inside <mqtt>, after the broker and the topic.
    const char* limit;
    // What the log says of the huge message.
    const char* line;
};

class SetAsideTest : public ::testing::TestWithParam<SetAsideCase> {
  protected:
    std::string home() const { return scratch.path().string(); }

    ScratchDir scratch;
    Mosquitto broker{scratch.path() / "broker", "max_packet_size 1048576"};
    std::unique_ptr<SimulatedScale> scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
};

TEST_P(SetAsideTest, AMessageTheBrokerWillNotTakeHoldsUpNoneAfterIt) {
    ASSERT_TRUE(broker.start()) << broker.log();
    Subscriber subscriber(broker.uri(), "plant/scale/#", "kav-set-aside-subscriber");
    // An older run's queue, taken into the history at the start: the huge message between two
    // small ones, and records logged after all three.
    writeFile(scratch.file("kav-mqtt-queue.txt"),
              "00000000000000000021\n"
              "plant/scale/queued\tbefore\n"
              "plant/scale/queued\t" +
                  huge +
                  "\n"
                  "plant/scale/queued\tafter\n");
    writeFile(scratch.file("kav-com.xml"),
              settingsFor(scale->link(), home(), "9600", 1,
                          "<mqtt><broker>" + broker.uri() + "</broker><topic>plant/scale</topic>" +
                              GetParam().limit + "</mqtt>"));
    scale->say("load 1234");
    Process tool({KAV_SETUP_BINARY, "-debug", "--headless"}, home(), noDisplay);

    ASSERT_TRUE(subscriber.waitForMessage("plant/scale/queued", "before", 30s))
        << tool.output() << broker.log();
    EXPECT_TRUE(subscriber.waitForMessage("plant/scale/queued", "after", 30s))
        << tool.output() << broker.log();
    ASSERT_TRUE(eventually(
        [&] {
            subscriber.settle(0ms);
            return subscriber.payloads("plant/scale/records").size() >= 3;
        },
        30s))
        << tool.output() << broker.log();
    const auto queued = subscriber.payloads("plant/scale/queued");
    EXPECT_EQ(std::count(queued.begin(), queued.end(), huge), 0);

    // Said once in the log, however often the broker was tried: still once after two more
    // records went out.
    EXPECT_TRUE(
        eventually([&] { return tool.output().find(GetParam().line) != std::string::npos; }, 10s));
    const std::size_t records = subscriber.payloads("plant/scale/records").size();
    EXPECT_TRUE(eventually(
        [&] {
            subscriber.settle(0ms);
            return subscriber.payloads("plant/scale/records").size() >= records + 2;
        },
        30s));
    const std::string output = tool.output();
    std::size_t lines = 0;
    for (auto at = output.find(GetParam().line); at != std::string::npos;
         at = output.find(GetParam().line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << output;
    EXPECT_EQ(tool.terminate(), 0) << tool.errors();

    // Kept in the history.
    HistoryConnection history(std::make_shared<HistoryPlace>(scratch.file("kav-history.sqlite")));
    const auto page = history.after(0, 100000);
    ASSERT_TRUE(page) << history.problem();
    EXPECT_EQ(
        std::count_if(page->entries.begin(), page->entries.end(),
                      [](const HistoryConnection::Entry& entry) { return entry.body == huge; }),
        1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAsideTest,
    ::testing::Values(
        // Beyond the tool's own limit (256 kB): never sent.
        SetAsideCase{"LargerThanTheLimit", "", "MQTT: entry set aside, larger than <maxmessage>:"},
        // Within a limit set higher than the broker's: the broker drops the connection for it
        // until it is set aside.
        SetAsideCase{"DroppedByTheBroker", "<maxmessage>16777216</maxmessage>",
                     "MQTT: entry set aside, the broker broke the connection on it each time:"}),
    [](const auto& info) { return std::string(info.param.name); });

// The status line's broker part counts what was set aside in this run.
TEST(SetAsideStatus, TheStatusLineCountsWhatWasSetAside) {
    EXPECT_EQ(brokerstatus({true, 0, 1}), "broker connected, 1 set aside");
    EXPECT_EQ(brokerstatus({false, 3, 2}), "broker not connected, 3 messages waiting, 2 set aside");
}

}  // namespace
}  // namespace kav::testing
