// The command line's arguments and help, and the start's lines about the port and a partial file.
#include "loop/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/tool/constants.h"
#include "core/tool/port_names.h"
#include "settings/catalog.h"
#include "settings/settings_file.h"
#include "support/harness.h"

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
// stray word that opens the window instead of being refused.
TEST(CommandLine, HelpAndVersionAnywhereOtherWordsRefused) {
    using Request = CommandLineRequest;
    const std::pair<std::vector<std::string>, Request> cases[] = {
        {{"kav-setup"}, Request::run},
        {{"kav-setup", "-debug"}, Request::run},
        {{"kav-setup", "whatever", "-x"}, Request::invalid},
        {{"kav-setup", "--helpful"}, Request::invalid},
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
// --delete without the read-out that must come first; without an action, only Qt's options.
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
        {{"kav-setup", "--readout"}, Request::invalid},
        {{"kav-setup", "--list-ports"}, Request::listPorts},
        {{"kav-setup", "-debug", "--list-ports"}, Request::listPorts},
        {{"kav-setup", "--list-ports", "--weight"}, Request::invalid},
        {{"kav-setup", "--list-ports", "--delete"}, Request::invalid},
        {{"kav-setup", "--backup-history", "copy.sqlite"}, Request::backupHistory},
        {{"kav-setup", "-debug", "--backup-history", "copy.sqlite"}, Request::backupHistory},
        {{"kav-setup", "--backup-history", "--weight"}, Request::invalid},
        {{"kav-setup", "--backup-history"}, Request::invalid},
        {{"kav-setup", "--weight", "--backup-history", "copy.sqlite"}, Request::invalid},
        {{"kav-setup", "--backup-history", "copy.sqlite", "--weight"}, Request::invalid},
        {{"kav-setup", "--backup-history", "copy.sqlite", "now"}, Request::invalid},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.request, expected);
        EXPECT_EQ(parsed.problem.empty(), expected != Request::invalid) << parsed.problem;
    }
}

// Catches Qt's own options refused (the window could no longer be given a platform or a
// style) and a typo or a missing value let through to a window that opens anyway.
TEST(CommandLine, OnlyQtsOwnOptionsGoToTheWindow) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"kav-setup", "-platform", "offscreen"}, ""},
        {{"kav-setup", "-debug", "--platform", "xcb", "-style", "Fusion"}, ""},
        {{"kav-setup", "-style=Fusion", "-reverse", "-widgetcount"}, ""},
        {{"kav-setup", "-stylesheet", "dark.qss", "-qwindowtitle", "Scale 2"}, ""},
        {{"kav-setup", "-display", ":1", "-geometry", "800x600", "-session", "s"}, ""},
        {{"kav-setup", "-qmljsdebugger=port:1234", "-dialogs=none", "-fontengine=freetype"}, ""},
        {{"kav-setup", "-platformtheme", "gtk3", "-plugin", "evdevkeyboard"}, ""},
        {{"kav-setup", "-platformpluginpath", "/p", "-qwindowgeometry", "1x1", "-qwindowicon",
          "i.png"},
         ""},
        {{"kav-setup", "--bogus"}, "unknown argument \"--bogus\""},
        {{"kav-setup", "-platform"}, "-platform needs a value"},
        {{"kav-setup", "-reverse=yes"}, "unknown argument \"-reverse=yes\""},
        {{"kav-setup", "-platform=offscreen"}, "unknown argument \"-platform=offscreen\""},
        {{"kav-setup", "-style", "Fusion", "now"}, "unknown argument \"now\""},
        {{"kav-setup", "-style", "Fusion", "-debug"}, "-debug goes first"},
    };
    for (const auto& [arguments, problem] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.request,
                  problem.empty() ? CommandLineRequest::run : CommandLineRequest::invalid);
        EXPECT_EQ(parsed.problem, problem);
    }
}

// Catches the abort of a window that has no display to open on, and a window refused where
// Qt would find one (a platform that needs none, a display named on the command line).
TEST(CommandLine, AWindowWithoutADisplayIsToldBeforeQtAborts) {
    using Environment = std::map<std::string, std::string>;
    const std::tuple<std::vector<std::string>, Environment, bool> cases[] = {
        {{"kav-setup"}, {}, false},
        {{"kav-setup"}, {{"DISPLAY", ":0"}}, true},
        {{"kav-setup"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{"kav-setup", "-display", ":1"}, {}, true},
        {{"kav-setup", "-platform", "offscreen"}, {}, true},
        {{"kav-setup", "--platform", "xcb"}, {}, false},
        {{"kav-setup", "-platform", "xcb"}, {{"DISPLAY", ":0"}}, true},
        {{"kav-setup"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{"kav-setup"}, {{"QT_QPA_PLATFORM", "xcb:nomitshm"}}, false},
        {{"kav-setup"}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, true},
        {{"kav-setup", "-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
    };
    for (const auto& [arguments, variables, named] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments) + " " +
                     ::testing::PrintToString(variables));
        const auto environment = [&variables](const char* name) {
            const auto found = variables.find(name);
            return found == variables.end() ? std::string() : found->second;
        };
        EXPECT_EQ(displayNamed(arguments, environment), named);
    }
}

TEST(CommandLine, AMistakeIsNamedWithTheUsage) {
    EXPECT_EQ(usageProblemText("unknown argument \"--bogus\""),
              "kav-setup: unknown argument \"--bogus\" (see kav-setup --help)\n" +
                  helpText().substr(0, helpText().find('\n') + 1));
    EXPECT_THAT(usageProblemText("x"), ::testing::HasSubstr("\nUsage: kav-setup [-debug]"));
}

TEST(CommandLine, HelpNamesTheVersionTheOptionAndTheFiles) {
    using ::testing::HasSubstr;
    const std::string help = helpText();
    EXPECT_THAT(help, HasSubstr("kav-setup"));
    EXPECT_THAT(help, HasSubstr(std::string(programversion)));
    for (const char* option : {"-debug", "--headless", "--read-out", "--delete", "--weight",
                               "--list-ports", "--backup-history FILE"}) {
        EXPECT_THAT(help, HasSubstr(option));
    }
    // The feed's port is a setting: the help does not promise 8112 alone.
    EXPECT_THAT(help, HasSubstr("8112 unless the settings\nname another"));
    for (const std::string_view file : {settingsfile, debugfile, iconfile, logfilename}) {
        EXPECT_THAT(help, HasSubstr(std::string(file)));
    }
    EXPECT_THAT(help, HasSubstr("kav-com.mo"));
    EXPECT_EQ(versionText(), "kav-setup " + std::string(programversion) + "\n");
}

// Catches a start whose configured port is gone without a word in the log pane, and a line for
// ports that are there or for the placeholder.
TEST(StartUp, AConfiguredPortThatIsNotThereIsNamedInTheLogPane) {
    const struct {
        const char* comport;
        bool named;
    } cases[] = {
        {"/dev/ttyKAVgone - FT232R USB UART", true},
        {"ttyKAVgone - FT232R USB UART", true},
        {"COM7 - USB Serial Port (COM7)", true},
        {"COM3 - USB Serial Port (COM3)", false},  // listed by the system
        {"ttyS9 - listed", false},
        {"<please choose>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.port.ports = {{"COM3", "USB Serial Port (COM3)"}, {"ttyS9", "listed"}};
        h.state.settings.set("comport", c.comport);
        const std::string path = h.settingsFileIn("en");
        ToolState state;
        const std::string message = startup(state, h.port, path, "/work", KAV_LOCALE_DIR);
        const std::string line = "port not found: " + portNameOf(c.comport);
        EXPECT_EQ(message.find(line) != std::string::npos, c.named) << c.comport << ": " << message;
    }
    installCatalog("none", "/nonexistent");
}

// Catches settings problems and stand-in defaults worded in English in a German window.
TEST(StartUp, APartialGermanFileIsReportedInGermanWithGermanDefaults) {
    Harness h;
    const std::string path = h.scratch.file("kav-com.xml");
    writeFile(path,
              "<settings><basic><language>de</language><channel>01</channel></basic>"
              "<extended/></settings>");
    ToolState state;
    const std::string message = startup(state, h.port, path, "/work", KAV_LOCALE_DIR);
    EXPECT_NE(message.find(path + ": Einstellung \"comport\" fehlt, verwende den Standardwert"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("missing"), std::string::npos) << message;
    EXPECT_EQ(state.settings.get("comport"), "<bitte wählen>");
    installCatalog("none", "/nonexistent");
}

}  // namespace
}  // namespace kav::testing
