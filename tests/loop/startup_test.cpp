#include "loop/startup.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

TEST(CommandLine, DebugOnlyAsTheFirstArgument) {
    EXPECT_TRUE(debugRequested({"kav-setup", "-debug"}));
    EXPECT_TRUE(debugRequested({"kav-setup", "-debug", "more"}));
    EXPECT_FALSE(debugRequested({"kav-setup", "x", "-debug"}));
    EXPECT_FALSE(debugRequested({"kav-setup", "--debug"}));
    EXPECT_FALSE(debugRequested({"kav-setup"}));
}

}  // namespace
}  // namespace kav::testing
