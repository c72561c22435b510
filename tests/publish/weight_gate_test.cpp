// The gate of MQTT's live weight: only changes, at most five a second, none held back for good.
#include "publish/weight_gate.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

LiveWeight frame(double seconds, const char* weight, bool stable = true, const char* tare = "0.0") {
    LiveWeight live;
    live.weight = weight;
    live.tare = tare;
    live.unit = "kg";
    live.scale = "01";
    live.stable = stable;
    live.seconds = seconds;
    return live;
}

struct Step {
    LiveWeight frame;
    bool passes;
    const char* why;
};

// Catches weights sent although nothing changed, more than five a second, and a change that
// is held back for good.
TEST(WeightGate, OnlyChangesPassAtMostFiveASecond) {
    const double t = 1797240000.0;
    WeightGate gate;
    const Step steps[] = {
        {frame(t, "12.30"), true, "the first frame"},
        {frame(t + 0.1, "12.30"), false, "nothing changed"},
        {frame(t + 0.5, "12.30"), false, "nothing changed, however long"},
        {frame(t + 0.6, "12.40"), true, "the weight changed"},
        {frame(t + 0.7, "12.50"), false, "changed again too soon"},
        {frame(t + 0.8, "12.50"), true, "the change held back goes out after 0.2 s"},
        {frame(t + 1.0, "12.50", false), true, "the stability changed"},
        {frame(t + 1.2, "12.50", false, "1.0"), true, "the tare changed"},
        {frame(t + 1.3, "12.50", false, "1.00"), false, "tare changed too soon"},
        {frame(t - 5.0, "12.50", false, "1.00"), true, "a clock set back holds nothing"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(gate.pass(step.frame), step.passes) << step.why;
    }
    gate.reset();
    EXPECT_TRUE(gate.pass(frame(t - 4.9, "12.50", false, "1.00"))) << "after the link closed";
}

TEST(WeightGate, AWeightThatChangesWithEveryFrameGoesOutFiveTimesASecond) {
    WeightGate gate;
    int passed = 0;
    // Twenty frames a second for ten seconds, each with another weight.
    for (int i = 0; i < 200; ++i) {
        passed += gate.pass(frame(1797240000.0 + i * 0.05, std::to_string(i).c_str())) ? 1 : 0;
    }
    EXPECT_EQ(passed, 50);
}

}  // namespace
}  // namespace kav::testing
