#include "loop/boolean_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/tool/settings_record.h"
#include "loop/main_loop.h"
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
    // Read as the reconnect and spreadsheet choices read them; a build without spreadsheets
    // still reads and reports the element.
    for (const std::string_view name : booleanExtendedSettings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            Harness h;
            setElementText(h.state.extendedsettings, {name}, c.text);
            h.window.scriptClose();
            runMainLoop(h.tool, {"kav-com.xml", ""}, {});
            EXPECT_EQ(extendedChoice(h.state.extendedsettings, name), c.chosen);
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
