#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/loop/startup.h"
#include "support/harness.h"
#include "support/pseudo_terminal.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const soundFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <basic>
        <language>de</language>
        <unit>t</unit>
        <comport>&lt;bitte wählen&gt;</comport>
        <channel>07</channel>
        <baudrate>19200</baudrate>
        <folder>/srv/scale</folder>
        <loginterval>30</loginterval>
        <logonlyaftermotion>True</logonlyaftermotion>
    </basic>
    <extended>
        <printer><name>Zebra &amp; Co</name><copies>2</copies></printer>
        <site>Hall 3<gate>north</gate></site>
        <note>keep me</note>
    </extended>
</settings>
)";

std::vector<std::string> names(const SettingsRecord& settings) {
    std::vector<std::string> result;
    for (const auto& [name, value] : settings.entries()) {
        result.push_back(name);
    }
    return result;
}

class SettingsFileTest : public ::testing::Test {
  protected:
    SettingsLoad load() {
        return loadsettings(h.state, h.scratch.file("kav-com.xml"), "/work/dir");
    }
    void save() { savesettings(h.tool, h.scratch.file("kav-com.xml")); }
    std::string file() const { return readFile(h.scratch.file("kav-com.xml")); }

    Harness h;
};

TEST_F(SettingsFileTest, DefaultsWithoutAFileSaveAsTheEightSettingsInOrder) {
    const SettingsLoad result = load();
    EXPECT_FALSE(result.found);
    EXPECT_FALSE(h.state.quickstart);
    save();
    EXPECT_THAT(h.logLines(), ElementsAre("Settings saved"));

    SettingsRecord reread;
    Harness other;
    writeFile(other.scratch.file("kav-com.xml"), file());
    loadsettings(other.state, other.scratch.file("kav-com.xml"), "/elsewhere");
    EXPECT_THAT(names(other.state.settings),
                ElementsAre("language", "unit", "comport", "channel", "baudrate", "folder",
                            "loginterval", "logonlyaftermotion"));
    EXPECT_EQ(other.state.settings, h.state.settings);
    EXPECT_THAT(file(), HasSubstr("<comport>&lt;please choose&gt;</comport>"));
    EXPECT_THAT(file(), HasSubstr("<loginterval>0</loginterval>"));
    EXPECT_THAT(file(), HasSubstr("<logonlyaftermotion>False</logonlyaftermotion>"));
    EXPECT_THAT(file(), HasSubstr("<folder>/work/dir</folder>"));
    EXPECT_THAT(file(), HasSubstr("<extended/>"));
    EXPECT_THAT(other.state.extendedsettings, IsEmpty());
}

TEST_F(SettingsFileTest, ASoundFileLoadsAndSavesWithItsExtendedSectionIntact) {
    writeFile(h.scratch.file("kav-com.xml"), soundFile);
    const SettingsLoad result = load();
    EXPECT_TRUE(result.found);
    EXPECT_THAT(result.problems, IsEmpty());
    EXPECT_EQ(h.state.settings.get("comport"), "<bitte wählen>");
    EXPECT_EQ(h.state.settings.loginterval(), 30);
    EXPECT_TRUE(h.state.settings.logonlyaftermotion());
    EXPECT_EQ(h.state.settings.get("baudrate"), "19200");
    EXPECT_FALSE(h.state.quickstart);
    ASSERT_EQ(h.state.extendedsettings.size(), 3u);
    EXPECT_EQ(h.state.extendedsettings[1].text, "Hall 3");
    EXPECT_EQ(h.state.extendedsettings[0].children[0].text, "Zebra & Co");

    const ToolState before;
    const auto extended = h.state.extendedsettings;
    const auto settings = h.state.settings;
    save();
    load();
    EXPECT_EQ(h.state.settings, settings);
    EXPECT_EQ(h.state.extendedsettings, extended);
    EXPECT_THAT(file(), HasSubstr("<name>Zebra &amp; Co</name>"));
}

TEST_F(SettingsFileTest, QuickstartForComNamesAndExistingDevices) {
    PseudoTerminal pty;
    const std::pair<std::string, bool> cases[] = {
        {"COM3 - USB Serial Port (COM3)", true},
        {pty.devicePath(), true},
        {"<please choose>", false},
        {"ttyNOSUCH - gone", false},
    };
    for (const auto& [comport, quickstart] : cases) {
        h.state.settings.set("comport", comport);
        save();
        load();
        EXPECT_EQ(h.state.quickstart, quickstart) << comport;
    }
}

TEST_F(SettingsFileTest, ABrokenFileStartsWithDefaultsForWhatIsBrokenAndIsLeftAlone) {
    struct Case {
        const char* name;
        std::string content;
        std::string problem;
        std::string expectedUnit;
        int expectedInterval;
    };
    const Case cases[] = {
        {"not well-formed", "<settings><basic><unit>t</unit>", "not well-formed", "kg", 0},
        {"empty file", "", "not well-formed", "kg", 0},
        {"wrong root", "<config/>", "root element", "kg", 0},
        {"no basic", "<settings><extended/></settings>", "section \"basic\" missing", "kg", 0},
        {"no extended", "<settings><basic><unit>t</unit></basic></settings>",
         "section \"extended\" missing", "t", 0},
        {"setting missing",
         "<settings><basic><unit>t</unit><loginterval>5</loginterval></basic><extended/>"
         "</settings>",
         "setting \"channel\" missing", "t", 5},
        {"interval no number",
         "<settings><basic><unit>t</unit><loginterval>5s</loginterval></basic><extended/>"
         "</settings>",
         "\"loginterval\" is no whole number", "t", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        const std::string path = fresh.scratch.file("kav-com.xml");
        writeFile(path, c.content);
        const std::string message = startup(fresh.state, fresh.port, path, "/work/dir");

        EXPECT_THAT(message, HasSubstr(path + ": "));
        EXPECT_THAT(message, HasSubstr(c.problem));
        EXPECT_EQ(fresh.state.messages, message);
        EXPECT_EQ(fresh.state.settings.get("unit"), c.expectedUnit);
        EXPECT_EQ(fresh.state.settings.loginterval(), c.expectedInterval);
        EXPECT_EQ(fresh.state.settings.entries().size(), 8u);
        EXPECT_EQ(readFile(path), c.content);
    }
}

TEST_F(SettingsFileTest, StartWithoutAFileShowsTheStartMessageOutsideTheLog) {
    const std::string message =
        startup(h.state, h.port, h.scratch.file("kav-com.xml"), "/work/dir");
    EXPECT_EQ(message, "Setting-File not found, using defaultsettings");
    EXPECT_THAT(h.state.messages, IsEmpty());
    EXPECT_EQ(windowSetup(h.state, message).comport, "<please choose>");
}

TEST_F(SettingsFileTest, AFailedSaveIsReportedAndChangesNothing) {
    const std::string path = h.scratch.file("missing-folder/kav-com.xml");
    EXPECT_FALSE(savesettings(h.tool, path));
    EXPECT_THAT(h.logLines(), ElementsAre("Error: Save Settings failed"));
}

TEST_F(SettingsFileTest, PortListIsSortedByNameAndShownWithItsDescription) {
    h.port.ports = {{"ttyUSB1", "FT232R USB UART"}, {"ttyS0", ""}, {"ttyACM0", "Scale"}};
    startup(h.state, h.port, h.scratch.file("kav-com.xml"), "/work/dir");
    EXPECT_THAT(windowSetup(h.state, "").portList,
                ElementsAre("ttyACM0 - Scale", "ttyS0 - ", "ttyUSB1 - FT232R USB UART"));
}

}  // namespace
}  // namespace kav::testing
