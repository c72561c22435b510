// Settings -> Connections... against a scripted dialog: a changed value lands in kav-com.xml with
// the rest of "extended" as it was, a bad value is refused with the start's reason, no password.
#include "loop/connections_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "loop/main_loop.h"
#include "settings/settings_file.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One wait on the dialog: the fields the operator has changed so far, and whether Save ends it.
struct DialogStep {
    std::map<std::string, std::string> changes;
    bool save = true;
};

// A window whose settings dialog plays `steps`, then reports itself closed.
class DialogWindow : public RecordingWindow {
  public:
    std::unique_ptr<SettingsDialog> openSettingsDialog(
        const SettingsDialogLayout& layout) override {
        layouts.push_back(layout);
        values.clear();
        for (const SettingsDialogField& field : layout.fields) {
            values[field.key] = field.value;
        }
        return std::make_unique<Scripted>(*this);
    }
    void setChecked(MenuEntry entry, bool on) override { checked.emplace_back(entry, on); }

    std::deque<DialogStep> steps;
    std::vector<SettingsDialogLayout> layouts;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> problems;  // as the dialog shows them now
    std::vector<std::pair<MenuEntry, bool>> checked;

  private:
    class Scripted : public SettingsDialog {
      public:
        explicit Scripted(DialogWindow& window) : window_(window) {}
        SettingsDialogEvent read(int) override {
            if (window_.steps.empty()) {
                return {true, false, window_.values};
            }
            const DialogStep step = window_.steps.front();
            window_.steps.pop_front();
            for (const auto& [key, value] : step.changes) {
                window_.values[key] = value;
            }
            return {false, step.save, window_.values};
        }
        void setProblem(const std::string& key, const std::string& text) override {
            if (text.empty()) {
                window_.problems.erase(key);
            } else {
                window_.problems[key] = text;
            }
        }

      private:
        DialogWindow& window_;
    };
};

// "extended" as the plant wrote it: a comment, an element the tool does not know, attributes
// and CDATA, and the tool's own elements laid out as the tool writes them.
const std::string extendedSection = R"(
        <!-- set up by the plant's IT, do not remove -->
        <opcua port="4840"><![CDATA[kept <as> it is]]></opcua>
        <feed>
            <bind>127.0.0.1</bind>
            <port>8112</port>
        </feed>
        <history>
            <keepdays>400</keepdays>
        </history>
        <contact>plant office &amp; shift lead</contact>
    )";

std::string settingsFile(const std::string& extended) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n    <basic>\n"
           "        <language>en</language>\n    </basic>\n    <extended>" +
           extended + "</extended>\n</settings>\n";
}

std::string extendedOf(const std::string& file) {
    const auto start = file.find("<extended>");
    const auto end = file.find("</extended>");
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                  : file.substr(start, end - start);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class ConnectionsEntryTest : public ::testing::Test {
  protected:
    void load(const std::string& extended) {
        original = settingsFile(extended);
        writeFile(path, original);
        loadsettings(h.state, path, h.scratch.path().string());
    }
    void edit(std::deque<DialogStep> steps) {
        window.steps = std::move(steps);
        window.problems.clear();
        editconnections(tool, path);
    }
    std::string file() const { return readFile(path); }

    Harness h;
    DialogWindow window;
    Tool tool{h.state, window, h.port, h.clock, h.trace};
    std::string path = h.scratch.file("kav-com.xml");
    std::string original;
};

TEST_F(ConnectionsEntryTest, AChangedValueLandsInTheFileWithTheRestOfExtendedByteForByte) {
    struct Case {
        std::string key, value, from, to;
    };
    const Case cases[] = {
        {"feed/port", "9000", "<port>8112</port>", "<port>9000</port>"},
        {"feed/bind", "0.0.0.0", "<bind>127.0.0.1</bind>", "<bind>0.0.0.0</bind>"},
        {"history/keepdays", "30", "<keepdays>400</keepdays>", "<keepdays>30</keepdays>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        load(extendedSection);
        edit({{{{c.key, c.value}}}});
        EXPECT_EQ(extendedOf(file()), extendedOf(replaced(original, c.from, c.to)));
        EXPECT_THAT(h.logLines(), ::testing::Contains("Settings saved"));
        EXPECT_THAT(h.logLines(), ::testing::Contains("The HTTP feed, MQTT and the history take "
                                                      "the new settings at the next start"));
        // In force until the next start.
        EXPECT_EQ(h.state.extendedValues.feed.port, 8112);
        EXPECT_EQ(h.state.extendedValues.history.keepdays, 400);
    }
}

TEST_F(ConnectionsEntryTest, TheMenuEntryOpensTheDialogWithTheValuesInForce) {
    load(extendedSection);
    window.script(MenuEntry::connections);
    ASSERT_EQ(mainLoopPass(tool, {path, ""}), PassEnd::goOn);
    ASSERT_EQ(window.layouts.size(), 1U);
    const SettingsDialogLayout& layout = window.layouts.front();
    std::map<std::string, std::string> shown;
    for (const SettingsDialogField& field : layout.fields) {
        shown[field.key] = field.value;
    }
    EXPECT_EQ(shown.at("feed/bind"), "127.0.0.1");
    EXPECT_EQ(shown.at("feed/port"), "8112");
    EXPECT_EQ(shown.at("history/keepdays"), "400");
    EXPECT_EQ(shown.at("reconnect"), "False");
    EXPECT_EQ(shown.at("mqtt/broker"), "");
    EXPECT_EQ(layout.groupNotes.at("Line and read-outs"), "Takes effect at once.");
    EXPECT_EQ(layout.groupNotes.at("HTTP feed"), "Takes effect at the next start.");
    // Closed without Save: nothing written.
    EXPECT_EQ(file(), original);
}

TEST_F(ConnectionsEntryTest, ABadValueIsRefusedWithTheReasonTheStartWouldGive) {
    struct Case {
        std::map<std::string, std::string> changes;
        std::string key, reason;
    };
    const Case cases[] = {
        {{{"feed/port", "70000"}},
         "feed/port",
         "feed setting \"port\" is no port number (1 to 65535): \"70000\", using 8112"},
        {{{"feed/bind", "plant-pc"}},
         "feed/bind",
         "feed setting \"bind\" is no IP address: \"plant-pc\", the HTTP feed stays off"},
        {{{"history/keepdays", "0"}},
         "history/keepdays",
         "history setting \"keepdays\" is no number of days (1 to 100000): \"0\", keeping 400"},
        {{{"mqtt/broker", "http://broker"}},
         "mqtt/broker",
         "<mqtt><broker> \"http://broker\" is no broker address (tcp://host:port or "
         "ssl://host:port), MQTT stays off"},
        {{{"mqtt/broker", "tcp://broker"},
          {"mqtt/topic", "plant/scale"},
          {"mqtt/cafile", "ca.pem"}},
         "mqtt/cafile",
         "<mqtt><cafile> \"ca.pem\" is given without TLS, MQTT stays off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        load(extendedSection);
        h.state.messages.clear();
        edit({{c.changes}});
        EXPECT_EQ(window.problems, (std::map<std::string, std::string>{{c.key, c.reason}}));
        EXPECT_EQ(file(), original);
        EXPECT_THAT(h.logLines(), Not(::testing::Contains("Settings saved")));
    }
}

TEST_F(ConnectionsEntryTest, AValuePutRightLosesItsReasonAndIsTaken) {
    load(extendedSection);
    edit({{{{"feed/port", "x"}}, false}, {{{"feed/port", "8200"}}}});
    EXPECT_TRUE(window.problems.empty());
    EXPECT_THAT(file(), HasSubstr("<port>8200</port>"));
}

TEST_F(ConnectionsEntryTest, NoPasswordIsShownWrittenOrLogged) {
    const std::string password = "s3cret-word";
    writeFile(h.scratch.file("mqtt-password"), password + "\n");
    load(replaced(extendedSection, "<contact>",
                  "<mqtt>\n            <broker>tcp://127.0.0.1:1883</broker>\n            "
                  "<topic>plant/scale</topic>\n            <username>scale</username>\n"
                  "            <passwordfile>" +
                      h.scratch.file("mqtt-password") +
                      "</passwordfile>\n        </mqtt>\n        <contact>"));
    edit({{{{"mqtt/topic", "plant/line-2"}}}});
    ASSERT_EQ(window.layouts.size(), 1U);
    for (const SettingsDialogField& field : window.layouts.front().fields) {
        EXPECT_THAT(field.value + field.label, Not(HasSubstr(password))) << field.key;
    }
    EXPECT_TRUE(window.problems.empty());
    EXPECT_THAT(file(), HasSubstr("<topic>plant/line-2</topic>"));
    EXPECT_THAT(file(), Not(HasSubstr(password)));
    EXPECT_THAT(h.state.messages, Not(HasSubstr(password)));
    EXPECT_THAT(readFile(h.scratch.file("debug.txt")), Not(HasSubstr(password)));
}

TEST_F(ConnectionsEntryTest, AChoiceTakesEffectAtOnceWithItsCheckMark) {
    load(extendedSection);
    edit({{{{"reconnect", "True"}}}});
    EXPECT_TRUE(h.state.extendedValues.choices.reconnect);
    EXPECT_EQ(window.checked,
              (std::vector<std::pair<MenuEntry, bool>>{{MenuEntry::reconnect, true}}));
    EXPECT_THAT(file(), HasSubstr("<reconnect>True</reconnect>"));
    EXPECT_THAT(h.logLines(), Not(::testing::Contains(HasSubstr("at the next start"))));
}

TEST_F(ConnectionsEntryTest, EmptyingEveryMqttFieldTakesMqttOut) {
    const std::string mqtt =
        "<mqtt>\n            <broker>tcp://127.0.0.1:1883</broker>\n            "
        "<topic>plant/scale</topic>\n        </mqtt>";
    // Among the elements, and as the last one, whose end the section's end tag follows.
    const std::string last = "</contact>\n    ";
    const std::string sections[] = {
        replaced(extendedSection, "<contact>", mqtt + "\n        <contact>"),
        replaced(extendedSection, last, "</contact>\n        " + mqtt + "\n    ")};
    for (const std::string& section : sections) {
        load(section);
        edit({{{{"mqtt/broker", ""}, {"mqtt/topic", ""}}}});
        EXPECT_TRUE(window.problems.empty());
        EXPECT_THAT(file(), Not(HasSubstr("<mqtt>")));
        EXPECT_EQ(extendedOf(file()), extendedOf(settingsFile(extendedSection)));
    }
}

}  // namespace
}  // namespace kav::testing
