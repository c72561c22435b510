// The pacing of the events stream's weight, on a clock the test moves: no sockets, no waits.
#include "feed/weight_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using Clock = WeightPacer::Clock;

// Times count in milliseconds from the restart and rise within a case. The key stands for the
// weight shown: equal keys mean nothing new to send.
struct Frame {
    int atMs;
    std::string key;
    bool stable;
    bool sent;  // what the pacer must say
};

struct Case {
    const char* fault;  // what a wrong pacer would do here
    std::vector<Frame> frames;
};

class WeightPacerTest : public ::testing::TestWithParam<Case> {};

TEST_P(WeightPacerTest, SendsWhatTheTableSays) {
    WeightPacer pacer;
    const Clock::time_point start{};
    // Sets the starting point at time 0 with a key no frame uses, so the first frame at 100 ms
    // counts as a change.
    pacer.restart("start", start);
    for (const Frame& frame : GetParam().frames) {
        // The time is passed in, so the table alone decides when a frame comes and the result does
        // not depend on the machine's speed.
        const auto step = pacer.frame(frame.key, frame.stable, start + frame.atMs * 1ms);
        EXPECT_EQ(step.send, frame.sent) << GetParam().fault << ": frame at " << frame.atMs;
    }
}

// A change normally waits for its 100 ms slot: after a send at 100, "b" at 115 is held and "d" at
// 200 goes. Two things let a change go early, at 130: a stable reading, or a second frame with the
// same key. Only one early send fits in a slot, so after "b" at 110 the stable "c" and "d" are
// refused. In the last case the limit per second outweighs stability: "j" at 950 and "k" at 1000
// wait, and "l" goes at 1100.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeightPacerTest,
    ::testing::Values(
        Case{"a moving weight sent with every frame",
             {{100, "a", false, true},
              {115, "b", false, false},
              {130, "c", false, false},
              {200, "d", false, true},
              {215, "e", false, false}}},
        Case{"a repeat of the sent weight sent again",
             {{100, "a", false, true}, {200, "a", false, false}, {300, "a", true, false}}},
        Case{"the stable reading held back until the slot opens",
             {{100, "a", false, true}, {115, "b", false, false}, {130, "c", true, true}}},
        Case{"the last change held back although the next frame repeats it",
             {{100, "a", false, true}, {115, "b", false, false}, {130, "b", false, true}}},
        Case{"a second early event in one slot",
             {{100, "a", true, true},
              {110, "b", true, true},
              {120, "c", true, false},
              {130, "d", true, false},
              {210, "e", true, true}}},
        Case{"more than ten events in a second",
             {{100, "a", false, true},
              {200, "b", false, true},
              {300, "c", false, true},
              {400, "d", false, true},
              {500, "e", false, true},
              {600, "f", false, true},
              {700, "g", false, true},
              {800, "h", false, true},
              {900, "i", true, true},
              {950, "j", true, false},
              {1000, "k", true, false},
              {1100, "l", false, true}}}));

TEST(WeightPacer, AHeldChangeIsLookedAtAgainWhenItsSlotOpens) {
    WeightPacer pacer;
    const Clock::time_point start{};
    pacer.restart("start", start);
    ASSERT_TRUE(pacer.frame("a", false, start + 100ms).send);
    // Without a retry time, a change held here would stay unsent if no further frame came. The
    // slot opens 100 ms after the send at 100, so at 200, not 100 ms after the held frame.
    const auto held = pacer.frame("b", false, start + 120ms);
    ASSERT_FALSE(held.send);
    ASSERT_TRUE(held.retryAt.has_value());
    EXPECT_EQ(*held.retryAt, start + 200ms);
    EXPECT_TRUE(pacer.slotOpened("b", *held.retryAt).send);
    // By now "b" has been sent, so an open slot alone is no reason to send it again.
    EXPECT_FALSE(pacer.slotOpened("b", start + 300ms).send);
}

}  // namespace
}  // namespace kav::testing
