// The compiled catalogs: texts looked up, missing ones shown unchanged, broken files refused.
#include "settings/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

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

// A little-endian .mo of the given (msgid, msgstr) entries, forms joined by NUL.
std::string moFile(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto word = [](std::size_t value) {
        std::string bytes(4, '\0');
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
        }
        return bytes;
    };
    const std::size_t count = entries.size();
    const std::size_t originals = 28;
    const std::size_t translations = originals + 8 * count;
    std::size_t offset = translations + 8 * count;
    std::string tables[2];
    std::string strings;
    for (int table = 0; table < 2; ++table) {
        for (const auto& entry : entries) {
            const std::string& text = table == 0 ? entry.first : entry.second;
            tables[table] += word(text.size()) + word(offset);
            strings += text + std::string(1, '\0');
            offset += text.size() + 1;
        }
    }
    return word(0x950412de) + word(0) + word(count) + word(originals) + word(translations) +
           word(0) + word(0) + tables[0] + tables[1] + strings;
}

std::string forms(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) {
        joined += (joined.empty() ? "" : std::string(1, '\0')) + std::string(part);
    }
    return joined;
}

// Catches "1 abgewiesene Datensätze": the count picks the form by the catalog's own rule, and
// English's rule stands in where no catalog has the text.
TEST_F(CatalogTest, ACountTakesItsPluralFormFromTheCatalog) {
    const std::tuple<const char*, unsigned long, const char*> cases[] = {
        {"de", 0, "abgewiesene Datensätze gespeichert in"},
        {"de", 1, "abgewiesener Datensatz gespeichert in"},
        {"de", 2, "abgewiesene Datensätze gespeichert in"},
        {"en", 1, "rejected record kept in"},
        {"en", 80, "rejected records kept in"},
        {"none", 1, "rejected record kept in"},
        {"none", 3, "rejected records kept in"},
    };
    for (const auto& [language, count, text] : cases) {
        SCOPED_TRACE(std::string(language) + " " + std::to_string(count));
        installCatalog(language, KAV_LOCALE_DIR);
        EXPECT_EQ(_n("rejected record kept in", "rejected records kept in", count), text);
    }
    installCatalog("de", KAV_LOCALE_DIR);
    // A lookup without a count finds the singular; a text without plural forms the English.
    EXPECT_EQ(_("rejected record kept in"), "abgewiesener Datensatz gespeichert in");
    EXPECT_EQ(_n("no such text", "no such texts", 2), "no such texts");
}

// Catches a rule read with the wrong precedence or a form past the catalog's last.
TEST_F(CatalogTest, PluralRulesOfOtherLanguagesPickTheirForms) {
    const std::string polish =
        "Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
        "n%100>=20) ? 1 : 2);\n";
    const std::tuple<std::string, std::vector<std::string>, unsigned long, std::string> cases[] = {
        {polish, {"plik", "pliki", "plików"}, 1, "plik"},
        {polish, {"plik", "pliki", "plików"}, 2, "pliki"},
        {polish, {"plik", "pliki", "plików"}, 5, "plików"},
        {polish, {"plik", "pliki", "plików"}, 12, "plików"},
        {polish, {"plik", "pliki", "plików"}, 22, "pliki"},
        {"Plural-Forms: nplurals=2; plural=n > 1;\n", {"fichier", "fichiers"}, 0, "fichier"},
        {"Plural-Forms: nplurals=2; plural=n > 1;\n", {"fichier", "fichiers"}, 2, "fichiers"},
        {"Plural-Forms: nplurals=1; plural=0;\n", {"ファイル"}, 7, "ファイル"},
        {"Language: xx\n", {"one", "other"}, 1, "one"},
        {"Language: xx\n", {"one", "other"}, 4, "other"},
        // A rule that names a third form of a catalog with two takes the first.
        {"Plural-Forms: nplurals=2; plural=n==2 ? 2 : n!=1;\n", {"a", "b"}, 2, "a"},
        {"Plural-Forms: nplurals=3; plural=!(n%2) + (n>4);\n", {"a", "b", "c"}, 6, "c"},
    };
    for (const auto& [header, translated, count, text] : cases) {
        SCOPED_TRACE(header + std::to_string(count));
        std::string joined;
        for (const auto& part : translated) {
            joined += (joined.empty() ? "" : std::string(1, '\0')) + part;
        }
        const MoCatalog catalog =
            MoCatalog::parse(moFile({{"", header}, {forms({"file", "files"}), joined}}));
        const std::string* found = catalog.findPlural("file", count);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, text);
    }
}

TEST_F(CatalogTest, APluralRuleThatIsNoneRefusesTheCatalog) {
    for (const char* header :
         {"Plural-Forms: nplurals=2; plural=(n != 1;\n",
          "Plural-Forms: nplurals=2; plural=n ?? 1;\n", "Plural-Forms: nplurals=2;\n",
          "Plural-Forms: nplurals=x; plural=n != 1;\n", "Plural-Forms: nplurals=2; plural=n ? 1;\n",
          "Plural-Forms: nplurals=2; plural=m;\n"}) {
        SCOPED_TRACE(header);
        EXPECT_THROW(MoCatalog::parse(moFile({{"", header}})), CatalogError);
    }
}

}  // namespace
}  // namespace kav::testing
