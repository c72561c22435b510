#include "loop/boolean_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "loop/main_loop.h"
#include "loop/screen.h"
#include "sheets/spreadsheets.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

// A yes/no text the tool does not understand counts as False, but never silently: the
// settings file's own forms are taken, anything else is named once when the loop starts.
TEST(BooleanSettings, TheSettingsFilesFormsAreTakenAndAnythingElseIsNamed) {
    struct Case {
        const char* text;
        bool chosen;
        bool understood;
    };
    const Case cases[] = {
        {"True", true, true},   {"true", true, true},    {"False", false, true},
        {"false", false, true}, {"yes", false, false},   {"TRUE", false, false},
        {"1", false, false},    {" True", false, false}, {"", false, false},
    };
    using Chosen = bool (*)(const ToolState&);
    const std::pair<const char*, Chosen> elements[] = {{"reconnect", reconnectchosen},
                                                       {"spreadsheet", spreadsheetchosen}};
    for (const auto& [name, chosen] : elements) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            Harness h;
            setElementText(h.state.extendedsettings, {name}, c.text);
            h.window.scriptClose();
            runMainLoop(h.tool, {"kav-com.xml", ""}, {});
            EXPECT_EQ(chosen(h.state), c.chosen);
            const std::string line = "kav-com.xml: setting \"" + std::string(name) +
                                     "\" is neither True nor False: \"" + c.text +
                                     "\", taken as False";
            EXPECT_EQ(h.logLines(),
                      c.understood ? std::vector<std::string>{} : std::vector<std::string>{line});
            const std::vector<std::string> traced = h.debugLines();
            EXPECT_EQ(std::count(traced.begin(), traced.end(), line), c.understood ? 0 : 1);
        }
    }
}

}  // namespace
}  // namespace kav::testing
