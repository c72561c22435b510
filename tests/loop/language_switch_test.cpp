// The language: installed at the start, missing catalogs, English defaults, and the switch's
// restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loop/main_loop.h"
#include "loop/startup.h"
#include "settings/catalog.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test leaves the lookup as it found it: untranslated.
class LanguageSwitchTest : public ::testing::Test {
  protected:
    ~LanguageSwitchTest() override { installCatalog("none", "/nonexistent"); }
};

TEST_F(LanguageSwitchTest, StartUpInstallsTheChosenLanguage) {
    Harness h;
    const std::string path = h.settingsFileIn("de");

    ToolState state;
    startup(state, h.port, path, "/work", KAV_LOCALE_DIR);
    EXPECT_EQ(windowSetup(state, "").texts.connect, "Verbinden");
    EXPECT_EQ(windowSetup(state, "").texts.settingsMenu, "Einstellungen");
}

TEST_F(LanguageSwitchTest, AMissingCatalogStartsInEnglishAndSaysSo) {
    Harness h;
    const std::string path = h.settingsFileIn("de");

    ToolState state;
    const std::string message = startup(state, h.port, path, "/work", h.scratch.file("locale"));
    EXPECT_EQ(windowSetup(state, message).texts.connect, "Connect");
    EXPECT_THAT(message, HasSubstr("No catalog for language \"de\""));
    EXPECT_THAT(message, HasSubstr("texts are shown in English"));
}

TEST_F(LanguageSwitchTest, WithoutASettingsFileTheDefaultsComeFromTheEnglishCatalog) {
    Harness h;
    ToolState state;
    const std::string message =
        startup(state, h.port, h.scratch.file("kav-com.xml"), "/work", KAV_LOCALE_DIR);
    EXPECT_EQ(message, "Setting-File not found, using defaultsettings");
    EXPECT_EQ(state.settings.get("comport"), "<please choose>");
    EXPECT_EQ(state.settings.get("unit"), "kg");
}

TEST_F(LanguageSwitchTest, SwitchingToGermanWhileConnectedDropsThePortForTheNextStart) {
    Harness h;
    const std::string path = h.scratch.file("kav-com.xml");
    h.window.inputs[Element::comport] = "COM3 - USB Serial Port (COM3)";
    h.window.script(Element::connect);
    h.window.script(MenuEntry::german);
    h.window.yesNoAnswer = false;
    EXPECT_EQ(mainLoopPass(h.tool, {path, ""}), PassEnd::goOn);
    EXPECT_TRUE(h.state.line.isRun);
    EXPECT_EQ(mainLoopPass(h.tool, {path, ""}), PassEnd::goOn);  // "No": goes on in English
    EXPECT_THAT(h.window.questions,
                ElementsAre("Restart recommended|The language change will take effect on next "
                            "start of setup-tool. Restart now?"));
    EXPECT_THAT(readFile(path), HasSubstr("<language>de</language>"));
    EXPECT_THAT(readFile(path), HasSubstr("<comport>&lt;bitte wählen&gt;</comport>"));

    ToolState next;
    startup(next, h.port, path, "/work", KAV_LOCALE_DIR);
    EXPECT_FALSE(next.line.quickstart);
    EXPECT_EQ(windowSetup(next, "").texts.connect, "Verbinden");
}

TEST_F(LanguageSwitchTest, YesEndsTheLoopForARestart) {
    Harness h;
    h.window.script(MenuEntry::english);
    h.window.yesNoAnswer = true;
    EXPECT_EQ(mainLoopPass(h.tool, {h.scratch.file("kav-com.xml"), ""}), PassEnd::restart);
    EXPECT_TRUE(h.window.closed);
    EXPECT_EQ(h.state.settings.get("comport"), "<please choose>");
}

}  // namespace
}  // namespace kav::testing
