#include "loop/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tool/constants.h"

namespace kav::testing {
namespace {

TEST(CommandLine, DebugOnlyAsTheFirstArgument) {
    EXPECT_TRUE(debugRequested({"kav-setup", "-debug"}));
    EXPECT_TRUE(debugRequested({"kav-setup", "-debug", "more"}));
    EXPECT_FALSE(debugRequested({"kav-setup", "x", "-debug"}));
    EXPECT_FALSE(debugRequested({"kav-setup", "--debug"}));
    EXPECT_FALSE(debugRequested({"kav-setup"}));
}

// Catches a help or version request that opens the window (and needs a display), and a
// stray word that stops the tool from starting.
TEST(CommandLine, HelpAndVersionAnywhereOtherArgumentsRun) {
    using Request = CommandLineRequest;
    const std::pair<std::vector<std::string>, Request> cases[] = {
        {{"kav-setup"}, Request::run},
        {{"kav-setup", "-debug"}, Request::run},
        {{"kav-setup", "whatever", "-x"}, Request::run},
        {{"kav-setup", "--helpful"}, Request::run},
        {{"kav-setup", "--help"}, Request::help},
        {{"kav-setup", "-h"}, Request::help},
        {{"kav-setup", "-debug", "--help"}, Request::help},
        {{"kav-setup", "--version"}, Request::version},
        {{"kav-setup", "x", "--version", "--help"}, Request::version},
        {{"--help"}, Request::run},  // the program's own name is no argument
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(commandLineRequest(arguments), expected);
    }
}

// Catches an action that runs with a stray word (a typo, a word meant for another action) and
// --delete without the read-out that must come first; without an action, words stay Qt's.
TEST(CommandLine, ActionsGoAloneAndKnowTheirArguments) {
    using Request = CommandLineRequest;
    const std::pair<std::vector<std::string>, Request> cases[] = {
        {{"kav-setup", "--headless"}, Request::headless},
        {{"kav-setup", "-debug", "--headless"}, Request::headless},
        {{"kav-setup", "--read-out"}, Request::readOut},
        {{"kav-setup", "-debug", "--read-out", "--delete"}, Request::readOutAndDelete},
        {{"kav-setup", "--delete", "--read-out"}, Request::readOutAndDelete},
        {{"kav-setup", "--weight"}, Request::weight},
        {{"kav-setup", "--weight", "--help"}, Request::help},
        {{"kav-setup", "--delete"}, Request::invalid},
        {{"kav-setup", "--weight", "--delete"}, Request::invalid},
        {{"kav-setup", "--weight", "--read-out"}, Request::invalid},
        {{"kav-setup", "--headless", "-debug"}, Request::invalid},  // -debug goes first
        {{"kav-setup", "--read-out", "now"}, Request::invalid},
        {{"kav-setup", "--readout"}, Request::run},  // left to the window, as any word
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.request, expected);
        EXPECT_EQ(parsed.problem.empty(), expected != Request::invalid) << parsed.problem;
    }
}

TEST(CommandLine, HelpNamesTheVersionTheOptionAndTheFiles) {
    using ::testing::HasSubstr;
    const std::string help = helpText();
    EXPECT_THAT(help, HasSubstr("kav-setup"));
    EXPECT_THAT(help, HasSubstr(std::string(programversion)));
    for (const char* option : {"-debug", "--headless", "--read-out", "--delete", "--weight"}) {
        EXPECT_THAT(help, HasSubstr(option));
    }
    for (const std::string_view file : {settingsfile, debugfile, iconfile, logfilename}) {
        EXPECT_THAT(help, HasSubstr(std::string(file)));
    }
    EXPECT_THAT(help, HasSubstr("kav-com.mo"));
    EXPECT_EQ(versionText(), "kav-setup " + std::string(programversion) + "\n");
}

}  // namespace
}  // namespace kav::testing
