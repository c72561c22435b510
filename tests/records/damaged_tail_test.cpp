// Mending a file a power cut damaged: its whole rows kept, its tail set aside, or left whole.
#include "records/damaged_tail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "core/tool/clock.h"
#include "records/csv_file.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

const std::string row1 = "\"2027-01-04\";\"06:45:52\";\"01\";\"12.5\";\"0.0\"\r\n";
const std::string row2 = "\"2027-01-04\";\"06:45:53\";\"01\";\"12.6\";\"0.0\"\r\n";
const std::string cutRow = "\"2027-01-04\";\"06:4";
const std::string nuls = std::string(4096, '\0');
constexpr double at = 1798958752.0;  // the files' stamps follow from it

// The files set aside beside `file`, by name.
std::vector<fs::path> asideOf(const fs::path& file) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(file.parent_path())) {
        if (item.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
            found.push_back(item.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string stamp() {
    return formatTime(SystemClock().localTime(at), "%Y-%m-%d-%H-%M-%S");
}

// The damage a power cut leaves at a file's end is found, set aside whole and cut off, and
// whole rows are never lost: catches a tail cut in the wrong place, a tail lost instead of kept,
// and a sound file (or whole rows after an older damage) touched at all.
TEST(DamagedTail, TheWholeRowsStayAndTheDamagedTailIsSetAside) {
    struct Case {
        const char* name;
        std::string kept;  // the whole rows before the damage
        std::string tail;  // what a power cut left after them
    };
    const Case cases[] = {
        {"NULs after whole rows", row1 + row2, nuls},
        {"a cut row", row1 + row2, cutRow},
        {"NULs after a cut row", row1, cutRow + nuls},
        {"a row holding NULs", row1, std::string(10, '\0') + row2},
        {"a file of only NULs", "", nuls},
        {"a damage longer than the first look", row1, std::string(300 * 1024, '\0')},
        {"a sound file", row1 + row2, ""},
        {"an older damage followed by whole rows", row1 + nuls + row2 + row1, ""},
        {"an empty file", "", ""},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        const fs::path file = scratch.path() / "data.csv";
        writeFile(file.string(), c.kept + c.tail);
        const auto mended = mendDamagedTail(file, at);
        EXPECT_EQ(readFile(file.string()), c.kept) << c.name;
        if (c.tail.empty()) {
            EXPECT_FALSE(mended) << c.name;
            EXPECT_THAT(asideOf(file), ::testing::IsEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(mended) << c.name;
        const fs::path aside = scratch.path() / ("data.csv.damaged-" + stamp());
        EXPECT_THAT(asideOf(file), ::testing::ElementsAre(aside)) << c.name;
        EXPECT_EQ(readFile(aside.string()), c.tail) << c.name;
        EXPECT_EQ(mended->kept, c.kept.size()) << c.name;
        EXPECT_EQ(mendedNote("/data/data.csv", *mended),
                  "/data/data.csv: damaged at its end (a power cut?): " +
                      std::to_string(c.tail.size()) + " bytes set aside as " + aside.string())
            << c.name;
    }
}

// A file set aside earlier is never replaced: it may be the only copy of its bytes.
TEST(DamagedTail, ATakenNameGetsANumber) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / "KAV.csv";
    const std::string earlier = scratch.file("KAV.csv.damaged-" + stamp());
    writeFile(earlier, "earlier");
    writeFile(file.string(), row1 + cutRow);
    const auto mended = mendDamagedTail(file, at);
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->aside, earlier + "-2");
    EXPECT_EQ(readFile(earlier), "earlier");
    EXPECT_EQ(readFile(earlier + "-2"), cutRow);
}

#ifndef _WIN32
// A tail that cannot be set aside (a full disk) leaves the file as it was: nothing is cut
// before it is safe, and the failure names the file.
TEST(DamagedTail, ATailThatCannotBeSetAsideLeavesTheFileWhole) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / "data.csv";
    writeFile(file.string(), row1 + nuls);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(
        {
            try {
                mendDamagedTail(file, at);
            } catch (const CsvError& failure) {
                EXPECT_THAT(failure.path(), ::testing::HasSubstr("data.csv.damaged-"));
                throw;
            }
        },
        CsvError);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(readFile(file.string()), row1 + nuls);
    EXPECT_THAT(asideOf(file), ::testing::IsEmpty());
}
#endif

// A file written again is whole under its name, with no partial file left beside it, also
// where an earlier attempt left one.
TEST(DamagedTail, AFileWrittenAgainReplacesTheDamagedOne) {
    ScratchDir scratch;
    const std::string file = scratch.file("2027-01-04-06-45-52.csv");
    writeFile(file, row1.substr(0, 7));
    writeFile(file + ".part", "an earlier attempt");
    writeAgain(file, row1 + row2);
    EXPECT_EQ(readFile(file), row1 + row2);
    EXPECT_FALSE(fs::exists(file + ".part"));
}

}  // namespace
}  // namespace kav::testing
