// The settings file: defaults, sound, broken and Windows-1252 files, the bytes a save keeps, the
// quickstart, and the port list.
#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "loop/setting_entries.h"
#include "loop/startup.h"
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
        <folder>/srv/Wägung</folder>
        <loginterval>30</loginterval>
        <logonlyaftermotion>True</logonlyaftermotion>
    </basic>
    <extended>
        <printer><name>Zebra &amp; Co</name><copies>2</copies></printer>
        <site>Hall 3<gate>north</gate></site>
        <note>keep me – 5 €</note>
    </extended>
</settings>
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The file as an earlier version wrote it on a German Windows: in Windows-1252, under the same
// declaration. The dash and the euro sign lie where Windows-1252 differs from Latin-1.
std::string inWindows1252(const std::string& utf8) {
    return replaced(replaced(replaced(utf8, "ä", "\xE4"), "–", "\x96"), "€", "\x80");
}

// The start of a sound file up to its "extended" section.
std::string soundBasic(const std::string& unit = "t") {
    return "<settings><basic><language>en</language><unit>" + unit +
           "</unit><comport>COM3</comport><channel>01</channel><baudrate>9600</baudrate>"
           "<folder>/srv</folder><loginterval>5</loginterval>"
           "<logonlyaftermotion>False</logonlyaftermotion></basic>";
}

// One chain of elements `levels` deep.
std::string nested(int levels) {
    std::string content;
    for (int i = 0; i < levels; ++i) {
        content += "<a>";
    }
    content += "deep";
    for (int i = 0; i < levels; ++i) {
        content += "</a>";
    }
    return content;
}

std::string nestedFile(int levels) {
    return soundBasic() + "<extended>" + nested(levels) + "</extended></settings>";
}

std::size_t depthOf(const ExtendedSettings& elements) {
    std::size_t depth = 0;
    for (const ExtendedSettings* level = &elements; !level->empty();
         level = &level->front().children) {
        ++depth;
    }
    return depth;
}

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
    void save() { savesettings(settingsPlace(h.tool), h.scratch.file("kav-com.xml")); }
    std::string file() const { return readFile(h.scratch.file("kav-com.xml")); }

    Harness h;
};

TEST_F(SettingsFileTest, DefaultsWithoutAFileSaveAsTheEightSettingsInOrder) {
    const SettingsLoad result = load();
    EXPECT_FALSE(result.found);
    EXPECT_FALSE(result.portAdmitted);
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
    EXPECT_FALSE(result.portAdmitted);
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
    EXPECT_EQ(file(), soundFile);
}

// Bytes that are no UTF-8 come from the system's code page, whatever the declaration says;
// the file saves as UTF-8 again, byte for byte as a UTF-8 original.
TEST_F(SettingsFileTest, AFileInWindows1252KeepsEverySettingAndSavesAsUtf8) {
    const std::string utf8Declaration = R"(encoding="UTF-8")";
    const std::string windows1252 = inWindows1252(soundFile);
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + std::string(soundFile)},
        {"UTF-8 under a Windows-1252 declaration",
         replaced(soundFile, utf8Declaration, R"(encoding="windows-1252")")},
        {"Windows-1252 under a UTF-8 declaration", windows1252},
        {"Windows-1252 under its own declaration",
         replaced(windows1252, utf8Declaration, R"(encoding="windows-1252")")},
        {"Windows-1252 without a declaration", windows1252.substr(windows1252.find("<settings>"))},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        Harness fresh;
        const std::string path = fresh.scratch.file("kav-com.xml");
        writeFile(path, content);
        const SettingsLoad result = loadsettings(fresh.state, path, "/work/dir");
        EXPECT_THAT(result.problems, IsEmpty());
        EXPECT_EQ(fresh.state.settings.get("comport"), "<bitte wählen>");
        EXPECT_EQ(fresh.state.settings.get("folder"), "/srv/Wägung");
        EXPECT_EQ(fresh.state.settings.get("unit"), "t");
        EXPECT_EQ(fresh.state.settings.loginterval(), 30);
        ASSERT_EQ(fresh.state.extendedsettings.size(), 3u);
        EXPECT_EQ(fresh.state.extendedsettings[2].text, "keep me – 5 €");
        savesettings(settingsPlace(fresh.tool), path);
        EXPECT_EQ(readFile(path), soundFile);
    }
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
        EXPECT_EQ(load().portAdmitted, quickstart) << comport;
    }
}

TEST_F(SettingsFileTest, ABrokenFileStartsWithDefaultsForWhatIsBrokenAndIsLeftAlone) {
    struct Case {
        const char* name;
        std::string content;
        std::string problem;
        std::string expectedUnit;
        int expectedInterval;
        std::size_t expectedExtended;
    };
    // Over the size limit although sound otherwise: nothing of it is trusted.
    std::string oversized = soundBasic() + "<extended/><!--";
    oversized += std::string(1024 * 1024, 'x') + "--></settings>";
    const Case cases[] = {
        {"not well-formed", "<settings><basic><unit>t</unit>", "not well-formed", "kg", 0, 0},
        {"empty file", "", "not well-formed", "kg", 0, 0},
        {"wrong root", "<config/>", "root element", "kg", 0, 0},
        {"no basic", "<settings><extended/></settings>", "section \"basic\" missing", "kg", 0, 0},
        {"no extended", "<settings><basic><unit>t</unit></basic></settings>",
         "section \"extended\" missing", "t", 0, 0},
        {"setting missing",
         "<settings><basic><unit>t</unit><loginterval>5</loginterval></basic><extended/>"
         "</settings>",
         "setting \"channel\" missing", "t", 5, 0},
        {"interval no number",
         "<settings><basic><unit>t</unit><loginterval>5s</loginterval></basic><extended/>"
         "</settings>",
         "\"loginterval\" is no whole number", "t", 0, 0},
        {"larger than 1 MB", oversized, "larger than 1 MB", "kg", 0, 0},
        {"extended one level too deep", nestedFile(257),
         "section \"extended\" nested deeper than 256 levels", "t", 5, 0},
        // Deep enough to exhaust the stack of a reader that recurses per level.
        {"extended 30000 levels deep", nestedFile(30000),
         "section \"extended\" nested deeper than 256 levels", "t", 5, 0},
        {"basic 30000 levels deep",
         "<settings><basic><unit>t" + nested(30000) + "</unit></basic><extended/></settings>",
         "section \"basic\" nested deeper than 256 levels", "kg", 0, 0},
        {"undeclared entity in a setting",
         "<!DOCTYPE settings SYSTEM \"kav.dtd\">" + soundBasic("&undefined;") +
             "<extended><a>x</a></extended></settings>",
         "setting \"unit\" holds the unresolved entity \"&undefined;\"", "kg", 5, 1},
        {"undeclared entity in extended",
         "<!DOCTYPE settings SYSTEM \"kav.dtd\">" + soundBasic() +
             "<extended><a>x</a><b>&fromdtd;</b></extended></settings>",
         "section \"extended\" holds the unresolved entity \"&fromdtd;\"", "t", 5, 0},
        // The reader expands a declared external entity to nothing, wherever it is used.
        {"external entity",
         "<!DOCTYPE settings [<!ENTITY host SYSTEM \"file:///etc/hostname\">]>" + soundBasic() +
             "<extended><a>x</a><b>&host;</b></extended></settings>",
         "the external entity \"host\" cannot be resolved", "kg", 0, 0},
        {"external parameter entity",
         "<!DOCTYPE settings [<!ENTITY % shared SYSTEM \"shared.ent\"> %shared;]>" + soundBasic() +
             "<extended/></settings>",
         "the external entity \"shared\" cannot be resolved", "kg", 0, 0},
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
        EXPECT_EQ(fresh.state.extendedsettings.size(), c.expectedExtended);
        EXPECT_EQ(readFile(path), c.content);
    }
}

// A baud rate is a number from the start: one that is none is named with the file's other
// problems and 9600 taken, instead of a Connect that fails with "COM error".
TEST_F(SettingsFileTest, ABaudRateThatIsNoNumberIsNamedAtStartAndTheDefaultTaken) {
    struct Case {
        const char* text;
        int taken;
        bool named;
    };
    const Case cases[] = {
        {"19200", 19200, false}, {" 19200\n", 19200, false}, {"fast", 9600, true},
        {"0", 9600, true},       {"-9600", 9600, true},      {"96 00", 9600, true},
        {"", 9600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        Harness fresh;
        const std::string path = fresh.scratch.file("kav-com.xml");
        std::string content = soundBasic() + "<extended/></settings>";
        const std::string sound = "<baudrate>9600</baudrate>";
        content.replace(content.find(sound), sound.size(),
                        std::string("<baudrate>") + c.text + "</baudrate>");
        writeFile(path, content);
        const std::string message = startup(fresh.state, fresh.port, path, "/work/dir");
        const std::string line =
            path + ": \"baudrate\" is no whole number: \"" + c.text + "\", using the default";
        if (c.named) {
            EXPECT_THAT(message, HasSubstr(line));
        } else {
            EXPECT_THAT(message, ::testing::Not(HasSubstr("baudrate")));
        }
        EXPECT_EQ(fresh.state.settings.baudrate(), c.taken);
        EXPECT_EQ(readFile(path), content);
    }
}

// `soundFile` with another content of its "extended" section.
std::string withExtended(const std::string& content) {
    const std::string file = soundFile;
    const auto start = file.find("<extended>") + std::string("<extended>").size();
    return file.substr(0, start) + content + file.substr(file.find("</extended>"));
}

// What other programs and people keep in "extended", in forms the tool would not write itself.
const char* const foreignExtended =
    "\n        <!-- kept by the site's own tools -->"
    "\n        <site id=\"hall-2\" owner='ops'><gate>north</gate>  <gate>south</gate></site>"
    "\n        <label><![CDATA[<b>Scale & Co</b>]]></label><sign>&#x20AC; &#8364; &amp;</sign>"
    "\n        <empty/><also></also>"
    "\n        <reconnect>False</reconnect>"
    "\n        <feed>  <port>8113</port>  <!-- the tool does not change it --></feed>"
    "\n\t<?app keep?>\n    ";

// Save writes back every element the tool does not own exactly as it was read; the tool's own
// elements change only when they changed, and the ones it adds go after the last one read.
TEST_F(SettingsFileTest, SaveKeepsTheBytesOfEveryElementItDidNotChange) {
    struct Case {
        const char* name;
        std::string content;
        std::function<void(ToolState&)> change;
        std::string expected;
    };
    const std::string foreign = foreignExtended;
    const Case cases[] = {
        {"nothing changed", foreign, [](ToolState&) {}, foreign},
        {"reconnect switched", foreign,
         [](ToolState& state) { setElementText(state.extendedsettings, {"reconnect"}, "True"); },
         replaced(foreign, "<reconnect>False", "<reconnect>True")},
        {"switched and back", foreign,
         [](ToolState& state) {
             setElementText(state.extendedsettings, {"reconnect"}, "True");
             setElementText(state.extendedsettings, {"reconnect"}, "False");
         },
         foreign},
        {"a foreign element changed in memory stays as read", foreign,
         [](ToolState& state) { setElementText(state.extendedsettings, {"site"}, "elsewhere"); },
         foreign},
        {"reconnect added", "<site id=\"hall-2\"/><!-- end -->\n    ",
         [](ToolState& state) { setElementText(state.extendedsettings, {"reconnect"}, "True"); },
         "<site id=\"hall-2\"/>\n        <reconnect>True</reconnect><!-- end -->\n    "},
        {"lines ending in CR LF", "\r\n        <site id=\"a\">\r\n  <gate/>\r\n</site>\r\n    ",
         [](ToolState&) {}, "\r\n        <site id=\"a\">\r\n  <gate/>\r\n</site>\r\n    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        const std::string path = fresh.scratch.file("kav-com.xml");
        writeFile(path, withExtended(c.content));
        const SettingsLoad result = loadsettings(fresh.state, path, "/work/dir");
        EXPECT_THAT(result.problems, IsEmpty());
        c.change(fresh.state);
        savesettings(settingsPlace(fresh.tool), path);
        EXPECT_EQ(readFile(path), withExtended(c.expected));
    }
}

// An element that leans on the rest of its file (a prefix declared on the root, an entity of
// the DTD) would not read back on its own: such a section is written as the tool writes it.
TEST_F(SettingsFileTest, ElementsThatLeanOnTheirFileAreWrittenAsTheToolWritesThem) {
    const std::string withPrefix = replaced(withExtended("<x:site>hall</x:site>"), "<settings>",
                                            "<settings xmlns:x=\"urn:site\">");
    const std::string withEntity =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE settings [<!ENTITY hall \"Hall 3\">]>\n" +
        withExtended("<site>&hall;</site>").substr(std::string(soundFile).find("<settings>"));
    for (const std::string& content : {withPrefix, withEntity}) {
        SCOPED_TRACE(content);
        Harness fresh;
        const std::string path = fresh.scratch.file("kav-com.xml");
        writeFile(path, content);
        ASSERT_THAT(loadsettings(fresh.state, path, "/work/dir").problems, IsEmpty());
        const ExtendedSettings read = fresh.state.extendedsettings;
        savesettings(settingsPlace(fresh.tool), path);
        Harness again;
        writeFile(again.scratch.file("kav-com.xml"), readFile(path));
        EXPECT_THAT(
            loadsettings(again.state, again.scratch.file("kav-com.xml"), "/work/dir").problems,
            IsEmpty());
        EXPECT_EQ(again.state.extendedsettings, read);
        EXPECT_THAT(readFile(path), HasSubstr("<site>"));
    }
}

TEST_F(SettingsFileTest, ExtendedNestedToTheLimitSavesByteForByte) {
    writeFile(h.scratch.file("kav-com.xml"), nestedFile(256));
    load();
    save();
    const std::string saved = file();

    const SettingsLoad result = load();
    EXPECT_THAT(result.problems, IsEmpty());
    EXPECT_EQ(depthOf(h.state.extendedsettings), 256u);
    save();
    EXPECT_EQ(file(), saved);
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
    EXPECT_FALSE(savesettings(settingsPlace(h.tool), path));
    EXPECT_THAT(h.logLines(), ElementsAre("Error: Save Settings failed"));
}

TEST_F(SettingsFileTest, PortListIsSortedByNameAndShownWithItsDescription) {
    h.port.ports = {{"ttyUSB1", "FT232R USB UART"}, {"ttyS0", ""}, {"ttyACM0", "Scale"}};
    startup(h.state, h.port, h.scratch.file("kav-com.xml"), "/work/dir");
    EXPECT_THAT(windowSetup(h.state, "").portList,
                ElementsAre("ttyACM0 - Scale", "ttyS0", "ttyUSB1 - FT232R USB UART"));
}

}  // namespace
}  // namespace kav::testing
