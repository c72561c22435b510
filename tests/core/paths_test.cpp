// The one spelling of a folder: Windows' separators on Windows, the text as it is elsewhere.
#include "core/tool/paths.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

TEST(SystemSpelling, WindowsTurnsEverySlashIntoABackslashAndPosixKeepsTheText) {
    const struct {
        const char* given;
        PathStyle style;
        const char* kept;
    } cases[] = {
        {"C:/users/kav/Wägung ü 2026", PathStyle::windows, "C:\\users\\kav\\Wägung ü 2026"},
        {"C:\\users/kav\\data", PathStyle::windows, "C:\\users\\kav\\data"},
        {"C:\\users\\kav", PathStyle::windows, "C:\\users\\kav"},
        {"//server/share/waage", PathStyle::windows, "\\\\server\\share\\waage"},
        {"", PathStyle::windows, ""},
        {"/home/kav/Wägung", PathStyle::posix, "/home/kav/Wägung"},
        // A backslash is a letter of a name on Linux.
        {"/home/kav/a\\b", PathStyle::posix, "/home/kav/a\\b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemSpelling(c.given, c.style), c.kept) << c.given;
    }
}

TEST(SystemSpelling, TheSystemsOwnStyleIsTheDefault) {
    EXPECT_EQ(systemSpelling("C:/kav"), systemSpelling("C:/kav", systemPathStyle));
#ifdef _WIN32
    EXPECT_EQ(systemSpelling("C:/kav"), "C:\\kav");
#else
    EXPECT_EQ(systemSpelling("C:/kav"), "C:/kav");
#endif
}

}  // namespace
}  // namespace kav::testing
