// Where the tool finds its data: the working directory, beside the program, the user's data home.
#include "settings/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/tool/paths.h"
#include "settings/catalog.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

fs::path normal(const std::string& path) {
    return pathFromUtf8(path).lexically_normal();
}

// A working directory and an installed tree <prefix>/bin, <prefix>/share/kav-setup side by side.
struct Tree {
    Tree() {
        fs::create_directories(work());
        fs::create_directories(bin());
        fs::create_directories(data());
    }
    fs::path work() const { return scratch.path() / "work"; }
    fs::path bin() const { return scratch.path() / "prefix" / "bin"; }
    fs::path data() const { return scratch.path() / "prefix" / "share" / "kav-setup"; }
    static void put(const fs::path& file) {
        fs::create_directories(file.parent_path());
        writeFile(utf8FromPath(file), "x");
    }
    ScratchDir scratch;
};

enum class Place { work, installed, neither };

TEST(DataFolderTest, TheWorkingDirectoryComesFirstThenTheDataFolderBesideTheProgram) {
    const struct {
        bool inWork;
        bool inData;
        Place found;
    } cases[] = {
        {true, true, Place::work},
        {true, false, Place::work},
        {false, true, Place::installed},
        {false, false, Place::neither},
    };
    for (const auto& c : cases) {
        const Tree tree;
        for (const auto& [present, folder] :
             {std::pair{c.inWork, tree.work()}, std::pair{c.inData, tree.data()}}) {
            if (present) {
                Tree::put(folder / "kav.ico");
                Tree::put(pathFromUtf8(catalogPath(utf8FromPath(folder / "locale"), "en")));
            }
        }
        const std::string work = utf8FromPath(tree.work());
        const std::string bin = utf8FromPath(tree.bin());
        const std::string icon = findDataFile(work, bin, "kav.ico");
        const std::string catalogs = findCatalogDirectory(work, bin);
        const std::string where =
            "in work: " + std::to_string(c.inWork) + ", installed: " + std::to_string(c.inData);
        switch (c.found) {
            case Place::work:
                EXPECT_EQ(normal(icon), tree.work() / "kav.ico") << where;
                EXPECT_EQ(normal(catalogs), tree.work() / "locale") << where;
                break;
            case Place::installed:
                EXPECT_EQ(normal(icon), tree.data() / "kav.ico") << where;
                EXPECT_EQ(normal(catalogs), tree.data() / "locale") << where;
                break;
            case Place::neither:
                EXPECT_EQ(icon, "kav.ico") << where;
                EXPECT_EQ(catalogs, "locale") << where;
                break;
        }
    }
}

TEST(DataFolderTest, ALocaleFolderWithoutTheEnglishCatalogIsPassedOver) {
    const Tree tree;
    fs::create_directories(tree.work() / "locale" / "de");
    Tree::put(pathFromUtf8(catalogPath(utf8FromPath(tree.data() / "locale"), "en")));
    EXPECT_EQ(normal(findCatalogDirectory(utf8FromPath(tree.work()), utf8FromPath(tree.bin()))),
              tree.data() / "locale");
}

TEST(DataFolderTest, TheMenuStartsTheToolInItsFolderUnderTheUsersDataHome) {
    const struct {
        const char* xdgDataHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/srv/data", "/home/op", "/srv/data/kav-setup"},
        {nullptr, "/home/op", "/home/op/.local/share/kav-setup"},
        {"", "/home/op", "/home/op/.local/share/kav-setup"},
        {"relative/data", "/home/op", "/home/op/.local/share/kav-setup"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normal(menuWorkingDirectory(c.xdgDataHome, c.home)),
                  fs::path(c.folder).lexically_normal())
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " / "
            << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace kav::testing
