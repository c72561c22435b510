// The restart as a new process: the same arguments, and the reason when the program is missing.
#include "loop/relaunch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;

TEST(Relaunch, TheNewRunGetsTheSameArguments) {
    ScratchDir scratch;
    const std::string out = scratch.file("arguments");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child stands for the tool: it replaces itself as a restart does.
        relaunch("/bin/sh", {"sh", "-c", "printf '%s|' \"$0\" \"$@\" > '" + out + "'", "kav-setup",
                             "-debug", "two words"});
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(out), "kav-setup|-debug|two words|");
    EXPECT_THAT(relaunch("/nonexistent/kav-setup", {"kav-setup"}), HasSubstr("No such file"));
}

}  // namespace
}  // namespace kav::testing
