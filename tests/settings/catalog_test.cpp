// The compiled catalogs: texts looked up, missing ones shown unchanged, broken files refused.
#include "settings/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/mo_catalog.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::HasSubstr;

// Every test leaves the lookup as it found it: untranslated.
class CatalogTest : public ::testing::Test {
  protected:
    ~CatalogTest() override { installCatalog("none", "/nonexistent"); }
};

TEST_F(CatalogTest, LooksUpTextsInTheCompiledCatalogs) {
    ASSERT_EQ(installCatalog("de", KAV_LOCALE_DIR), "");
    const std::pair<const char*, const char*> german[] = {
        {"Connect", "Verbinden"},
        {"<please choose>", "<bitte wählen>"},
        {"wait ", "warte "},
        {"Delete all Data", "Alle Daten löschen"},
        {"The language change will take effect on next start of setup-tool. Restart now?",
         "Die neue Sprache gilt ab dem nächsten Start des Setup-Tools. Jetzt neu starten?"},
    };
    for (const auto& [id, text] : german) {
        EXPECT_EQ(_(id), text);
    }
    ASSERT_EQ(installCatalog("en", KAV_LOCALE_DIR), "");
    EXPECT_EQ(_("Connect"), "Connect");
    EXPECT_EQ(_("wait "), "wait ");
}

TEST_F(CatalogTest, TextsMissingFromTheCatalogAndJoinedLinesShowUnchanged) {
    ASSERT_EQ(installCatalog("de", KAV_LOCALE_DIR), "");
    EXPECT_EQ(_("no such text"), "no such text");
    // Joined lookups only match whole lines, which the catalog does not hold.
    EXPECT_EQ(_("print pressed on scale #01"), "print pressed on scale #01");
    EXPECT_EQ(_(" saved in data.csv"), " saved in data.csv");
    EXPECT_EQ(_("Receiving from Scale #07"), "Receiving from Scale #07");
    EXPECT_EQ(_(" saved in "), " gespeichert in ");
}

TEST_F(CatalogTest, EveryTextOfBothCatalogsIsTranslated) {
    const MoCatalog english = MoCatalog::load(catalogPath(KAV_LOCALE_DIR, "en"));
    const MoCatalog german = MoCatalog::load(catalogPath(KAV_LOCALE_DIR, "de"));
    EXPECT_GT(english.size(), 0u);
    EXPECT_EQ(german.size(), english.size());
}

TEST_F(CatalogTest, BrokenCatalogFilesAreRefused) {
    const std::string good = readFile(catalogPath(KAV_LOCALE_DIR, "de"));
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"no magic", "not a catalog at all, just text"},
        {"truncated header", good.substr(0, 10)},
        {"truncated tables", good.substr(0, 40)},
        {"truncated strings", good.substr(0, good.size() / 2)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_THROW(MoCatalog::parse(bytes), CatalogError) << name;
    }
    EXPECT_NE(installCatalog("de", "/nonexistent"), "");
    EXPECT_EQ(_("Connect"), "Connect");
    EXPECT_THAT(installCatalog("../../etc", KAV_LOCALE_DIR), HasSubstr("no language code"));
}

TEST_F(CatalogTest, ReadsBigEndianCatalogsToo) {
    // One entry, "a" -> "b", written with the bytes of each word swapped.
    const auto word = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const std::string bytes = word(0x950412de) + word(0) + word(1) + word(28) + word(36) + word(0) +
                              word(0) + word(1) + word(44) + word(1) + word(46) + "a" +
                              std::string(1, '\0') + "b" + std::string(1, '\0');
    const MoCatalog catalog = MoCatalog::parse(bytes);
    ASSERT_NE(catalog.find("a"), nullptr);
    EXPECT_EQ(*catalog.find("a"), "b");
}

}  // namespace
}  // namespace kav::testing
