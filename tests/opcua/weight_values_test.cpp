// A frame's texts as OPC UA's numbers: net as shown, gross in the frame's own last digit.
#include "opcua/weight_values.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

TEST(WeightValues, GrossIsNetPlusTareInTheFramesLastDigitAndANonNumberIsNone) {
    const struct {
        const char* weight;
        const char* tare;
        double gross;
    } cases[] = {{"12.34", "0.00", 12.34}, {"271.1", "0.1", 271.2}, {"-0.50", "1.25", 0.75},
                 {"250", "", 250},         {"  12.3", "0.0", 12.3}, {"1.005", "0.10", 1.105}};
    for (const auto& c : cases) {
        const std::optional<WeightNumbers> numbers = weightNumbers(c.weight, c.tare);
        ASSERT_TRUE(numbers) << c.weight;
        EXPECT_EQ(numbers->gross, c.gross) << c.weight << " + " << c.tare;
    }
    EXPECT_FALSE(weightNumbers("12.3x", "0"));
    EXPECT_FALSE(weightNumbers("", "0"));
    EXPECT_FALSE(weightNumbers("1", "--"));
}

TEST(WeightValues, UnitsCarryTheirUneceCodes) {
    EXPECT_EQ(uneceUnitId("kg"), 4933453);
    EXPECT_EQ(uneceUnitId("t"), 5525061);
    EXPECT_EQ(uneceUnitId("Kilogramm"), -1);
}

}  // namespace
}  // namespace kav::testing
