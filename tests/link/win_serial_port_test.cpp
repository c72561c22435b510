// The Win32 serial port under Wine: device paths, a missing port's error, the tool's port lock,
// and bytes across a pair.
#include "link/win_serial_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kav::testing {
namespace {

TEST(WinSerialPort, NamesReachCreateFileAsDevicePaths) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM5", "\\\\.\\COM5"}, {"COM12", "\\\\.\\COM12"}, {"\\\\.\\COM3", "\\\\.\\COM3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(win32DevicePath(c.name), c.path) << c.name;
    }
}

TEST(WinSerialPort, AMissingPortFailsToOpenWithItsNameAndTheSystemsReason) {
    WinSerialPort port;
    port.configure({"COM250", 9600, 8, 'N', 1, 50});
    try {
        port.open();
        FAIL() << "COM250 opened";
    } catch (const PortError& error) {
        EXPECT_EQ(error.kind(), PortError::Kind::other);
        const std::string what = error.what();
        EXPECT_NE(what.find("could not open port COM250: "), std::string::npos) << what;
        EXPECT_GT(what.size(), std::string("could not open port COM250: ").size()) << what;
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.bytesWaiting());
    EXPECT_EQ(port.readByte().status, ReadResult::Status::failure);
    EXPECT_THROW(port.write("x"), PortError);
}

// The lock file of a port: one holder at a time, named to the refused one; gone with its holder.
TEST(WinPortLock, ASecondHolderIsRefusedWithTheFirstsNameUntilItLetsGo) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kav-port-locks-" + std::to_string(GetCurrentProcessId()));
    {
        WinPortLock first(folder);
        WinPortLock second(folder);
        EXPECT_FALSE(first.take("COM41").has_value());
        EXPECT_TRUE(first.held());
        EXPECT_TRUE(std::filesystem::exists(folder / "LCK..COM41"));

        const std::optional<PortLockRefusal> refusal = second.take("com41");
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->holder.pid, static_cast<long long>(GetCurrentProcessId()));
        EXPECT_EQ(refusal->holder.program, "kav_floor_tests");
        EXPECT_FALSE(second.held());
        // Another port is another lock.
        EXPECT_FALSE(second.take("COM42").has_value());

        first.release();
        EXPECT_FALSE(std::filesystem::exists(folder / "LCK..COM41"));
        EXPECT_FALSE(second.take("COM41").has_value());
        EXPECT_TRUE(second.held());
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "LCK..COM41"));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Two ports joined by a null-modem cable; scripts/windows-check joins COM8 and COM9 of its Wine
// prefix through a pair of pseudo-terminals (KAV_TEST_SERIAL_PAIR=COM8,COM9).
TEST(WinSerialPort, BytesCrossALinkedPairAndAQuietLineTimesOut) {
    const char* pair = std::getenv("KAV_TEST_SERIAL_PAIR");
    if (pair == nullptr || std::string(pair).find(',') == std::string::npos) {
        GTEST_SKIP() << "no linked pair of ports (KAV_TEST_SERIAL_PAIR)";
    }
    const std::string names(pair);
    const auto comma = names.find(',');
    WinSerialPort sender;
    WinSerialPort receiver;
    sender.configure({names.substr(0, comma), 9600, 8, 'N', 1, 100});
    receiver.configure({names.substr(comma + 1), 9600, 8, 'N', 1, 100});
    sender.open();
    receiver.open();
    ASSERT_TRUE(sender.isOpen() && receiver.isOpen());

    // A second tool on the same port is refused by the tool's lock and told who holds it,
    // where Wine's open would let it through.
    WinSerialPort second;
    second.configure({names.substr(0, comma), 9600, 8, 'N', 1, 100});
    try {
        second.open();
        FAIL() << "a second open of " << names.substr(0, comma) << " was let through";
    } catch (const PortError& error) {
        EXPECT_EQ(error.kind(), PortError::Kind::busy) << error.what();
        EXPECT_EQ(error.holder().pid, static_cast<long long>(GetCurrentProcessId()));
        EXPECT_EQ(error.holder().program, "kav_floor_tests");
    }
    EXPECT_FALSE(second.isOpen());

    const auto quietStart = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.readByte().status, ReadResult::Status::nothing);
    const auto quiet = std::chrono::steady_clock::now() - quietStart;
    EXPECT_GE(quiet, std::chrono::milliseconds(50));
    EXPECT_LT(quiet, std::chrono::seconds(5));

    const std::string frame = "ST,GS,+0012.30kg\r\n";
    sender.write(frame);
    sender.flush();
    std::string received;
    for (int reads = 0; reads < 100 && received.size() < frame.size(); ++reads) {
        const ReadResult result = receiver.readByte();
        ASSERT_NE(result.status, ReadResult::Status::failure) << result.error;
        if (result.status == ReadResult::Status::byte) {
            received += static_cast<char>(result.byte);
        }
    }
    EXPECT_EQ(received, frame);
    EXPECT_FALSE(receiver.bytesWaiting());

    // A new rate on an open line keeps it open and working.
    receiver.setBaudRate(19200);
    sender.setBaudRate(19200);
    EXPECT_EQ(receiver.baudRate(), 19200);
    sender.write("A");
    ReadResult next;
    for (int reads = 0; reads < 100 && next.status != ReadResult::Status::byte; ++reads) {
        next = receiver.readByte();
        ASSERT_NE(next.status, ReadResult::Status::failure) << next.error;
    }
    EXPECT_EQ(next.byte, 'A');
    sender.close();
    receiver.close();
    EXPECT_FALSE(receiver.isOpen());
}

}  // namespace
}  // namespace kav::testing
