// A folder beyond ASCII: every file lands in it, and the log names it in UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/tool/paths.h"
#include "session/journal.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::Contains;

namespace fs = std::filesystem;

// Read by path: a narrow name would be read in the ANSI code page on Windows.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Catches names that reach the file system as narrow text: on Windows a folder beyond ASCII
// then fails the folder check or takes no file, and the log shows the name garbled.
TEST(FolderBeyondAscii, EveryFileLandsInItWithItsBytesAndTheLogNamesItInUtf8) {
    struct Case {
        const char* name;
        std::function<void(Harness&, const std::string& folder)> act;
        std::string file;
        std::string bytes;
        // How the log line that names the saved file begins; empty when none names it.
        std::string logged;
    };
    const auto readoutRow = [](const std::string& number) {
        return "\"'" + number +
               "\";\"05.03.24AB\";\"07:04:09\";\"-12.5\";\"kg\";\"0.0\";\"ABCDE\";"
               "\"'XYZXYZXYZXYZXYZX\"\r\n";
    };
    const Case cases[] = {
        {"read-out",
         [](Harness& h, const std::string& folder) {
             h.connect();
             WindowEvent press;
             press.input = Element::read;
             press.values = {{Element::folder, folder}};
             readdata_pressed(h.room(), press);
             h.port.feed(onLine("OK") + onLine(storedRecord("AB001")) +
                         onLine(storedRecord("AB002") + "OK") + onLine(liveFrame()));
             h.drain();
         },
         "2024-06-10-06-13-20.csv", readoutRow("AB001") + readoutRow("AB002"), "data saved in "},
        {"Print",
         [](Harness& h, const std::string&) {
             h.state.line.weight = "12.3";
             h.state.line.taraweight = "1.5";
             action_print(h.room());
         },
         "KAV.csv", "\"2024-06-10\";\"06:13:20\";\"01\";\"12.3\";\"1.5\"\r\n", "data saved in "},
        {"Add and Total",
         [](Harness& h, const std::string&) {
             h.state.line.weight = "250";
             action_add(h.room());
             action_total(h.room());
         },
         "KAV.csv", "\"2024-06-10\";\"06:13:22\";\"01\";\"250\"\r\n\"\";\"\";\"1\";\"250\"\r\n",
         "data saved in "},
        {"datalogger entry",
         [](Harness& h, const std::string&) {
             h.connect();
             h.state.settings.setLoginterval(1);
             h.port.feed(onLine(liveFrame()));
             readData(h.room());
         },
         "data.csv", "\"2024-06-10\";\"06:13:20\";\"01\";\"250\";\"0\"\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const fs::path folder = h.scratch.path() / fs::path(u8"Wägung ü 2026");
        fs::create_directory(folder);
        const std::string folderText = utf8FromPath(folder);
        h.state.settings.set("folder", folderText);
        h.state.settings.set("unit", "kg");
        h.state.line.scalenumber = "01";

        c.act(h, folderText);

        EXPECT_EQ(contentOf(folder / fs::path(c.file)), c.bytes);
        if (!c.logged.empty()) {
            const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
            EXPECT_THAT(h.logLines(), Contains(c.logged + folderText + separator + c.file));
        }
        EXPECT_EQ(h.state.settings.get("folder"), folderText);
    }
}

}  // namespace
}  // namespace kav::testing
