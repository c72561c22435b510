// The tool's port lock files: one name per port however it is spelled, and who holds it.
#include "link/port_lock.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

TEST(PortLock, APortHasOneLockNameHoweverItIsSpelled) {
    const struct {
        const char* port;
        const char* lock;
    } cases[] = {{"COM5", "LCK..COM5"},
                 {"com5", "LCK..COM5"},
                 {"\\\\.\\COM5", "LCK..COM5"},
                 {"COM12", "LCK..COM12"},
                 // A name from the settings file never leads out of the locks folder.
                 {"COM5\\..\\..\\x", "LCK..COM5_______X"},
                 {"COM5/../x", "LCK..COM5____X"}};
    for (const auto& c : cases) {
        EXPECT_EQ(portLockFileName(c.port), c.lock) << c.port;
    }
}

TEST(PortLock, TheTextNamesProcessProgramAndHostAndReadsBack) {
    const std::string text = portLockText(4711, "kav-setup", "WAAGE-PC");
    EXPECT_EQ(text, "4711\nkav-setup\nWAAGE-PC\n");
    const PortHolder holder = portHolderOf(text);
    EXPECT_EQ(holder.pid, 4711);
    EXPECT_EQ(holder.program, "kav-setup");
}

TEST(PortLock, ATextThatNamesNoProcessNamesNoHolder) {
    const struct {
        const char* text;
        long long pid;
        const char* program;
    } cases[] = {{"", 0, ""},
                 {"4711", 0, ""},  // still being written
                 {"x\nkav-setup\n", 0, ""},
                 {"0\nkav-setup\n", 0, ""},
                 {"-3\nkav-setup\n", 0, ""},
                 {"12\r\nkav-setup\r\nHOST\r\n", 12, "kav-setup"},
                 {"12\n\n", 12, ""}};
    for (const auto& c : cases) {
        const PortHolder holder = portHolderOf(c.text);
        EXPECT_EQ(holder.pid, c.pid) << c.text;
        EXPECT_EQ(holder.program, c.program) << c.text;
    }
}

}  // namespace
}  // namespace kav::testing
