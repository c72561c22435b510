// The yes/no settings: one rule for all of them, and a value that is none named at the start.
#include "loop/boolean_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/tool/settings_record.h"
#include "loop/main_loop.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

// Every yes/no setting, basic or extended, follows one rule: True/true and False/false, blanks
// around them ignored, are taken; anything else counts as False and is named once when the loop
// starts. Catches a setting read with a rule of its own ("true" refused for one, " True" for
// another, "yes" silently False).
TEST(BooleanSettings, EveryYesNoSettingTakesTheSameFormsAndNamesAnyOther) {
    struct Case {
        const char* text;
        bool chosen;
        bool understood;
    };
    const Case cases[] = {
        {"True", true, true},   {"true", true, true},    {"False", false, true},
        {"false", false, true}, {" True", true, true},   {"\n  false \t", false, true},
        {"yes", false, false},  {"TRUE", false, false},  {"1", false, false},
        {"", false, false},     {"Tru e", false, false},
    };
    const auto lineFor = [](std::string_view name, const char* text) {
        return "kav-com.xml: setting \"" + std::string(name) + "\" is neither True nor False: \"" +
               text + "\", taken as False";
    };
    const auto expectReported = [&](Harness& h, std::string_view name, const Case& c) {
        const std::string line = lineFor(name, c.text);
        EXPECT_EQ(h.logLines(),
                  c.understood ? std::vector<std::string>{} : std::vector<std::string>{line});
        const std::vector<std::string> traced = h.debugLines();
        EXPECT_EQ(std::count(traced.begin(), traced.end(), line), c.understood ? 0 : 1);
    };
    for (const Case& c : cases) {
        // Read as the load reads them, and as the reconnect and spreadsheet choices take them;
        // a build without spreadsheets still reads and reports the element.
        for (const std::string_view name : booleanExtendedSettings) {
            SCOPED_TRACE(std::string(name) + " \"" + c.text + "\"");
            Harness h;
            setElementText(h.state.extendedsettings, {name}, c.text);
            h.state.extendedValues = readExtendedValues(h.state.extendedsettings, h.state.settings);
            h.window.scriptClose();
            runMainLoop(h.tool, {"kav-com.xml", ""}, {});
            EXPECT_EQ(extendedChoice(h.state.extendedsettings, name), c.chosen);
            expectReported(h, name, c);
        }
        SCOPED_TRACE(std::string("logonlyaftermotion \"") + c.text + "\"");
        Harness h;
        h.state.settings.set("logonlyaftermotion", c.text);
        h.state.extendedValues = readExtendedValues(h.state.extendedsettings, h.state.settings);
        h.window.scriptClose();
        runMainLoop(h.tool, {"kav-com.xml", ""}, {});
        EXPECT_EQ(h.state.settings.logonlyaftermotion(), c.chosen);
        expectReported(h, "logonlyaftermotion", c);
    }
}

}  // namespace
}  // namespace kav::testing
