// The real window and the real serial port against a pseudo-terminal: the saved device
// connects at start, the window's wait ends when the scale sends, and bytes cross the line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPushButton>

#include "link/protocol.h"
#include "link/qt_serial_port.h"
#include "loop/main_loop.h"
#include "loop/session_views.h"
#include "loop/startup.h"
#include "session/line_commands.h"
#include "settings/settings_file.h"
#include "support/harness.h"
#include "support/pseudo_terminal.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

TEST(PtyConnect, SavedDeviceConnectsAtStartAndTheWaitEndsWhenAFrameArrives) {
    PseudoTerminal pty;
    Harness h;
    const std::string settingsPath = h.scratch.file("kav-com.xml");
    h.state.settings.set("comport", pty.devicePath());
    h.state.settings.set("channel", "03");
    ASSERT_TRUE(savesettings(
        {h.state.settings, h.state.extendedsettings, h.state.disk, h.tool.operatorLog()},
        settingsPath));

    ToolState state;
    QtSerialPort port;
    const std::string message = startup(state, port, settingsPath, h.scratch.path().string());
    ASSERT_TRUE(state.line.quickstart);
    QtWindow window(windowSetup(state, message));
    window.setInputPending([&port] { return port.bytesWaiting(); });
    port.onBytesArrived([&window] { window.wake(); });
    window.show();
    Tool tool{state, window, port, h.clock, h.trace};

    ASSERT_EQ(mainLoopPass(tool, {settingsPath, ""}), PassEnd::goOn);
    EXPECT_TRUE(state.line.isRun);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(qobject_cast<QPushButton*>(window.element(Element::connect))->text(), "Disconnect");

    // The scale answers: a frame's end on the line ends a long wait early (the bytes before
    // it are held back until it comes, so a paced frame wakes the tool once, not per byte).
    pty.send("x\x03");
    QElapsedTimer waited;
    waited.start();
    window.read(5000);
    EXPECT_LT(waited.elapsed(), 4000);

    state.line.scalenumber = "01";
    sendcontrol(wireOf(tool), state.line.scalenumber, "31 CE 03");
    EXPECT_EQ(pty.receive(2000), std::string("\x01\x31\xCE\x03\x01\x31\xCE\x03\x01\x31\xCE\x03"));
}

// What the port hands out until `count` bytes came, or a second passed without a byte.
std::string readUpTo(QtSerialPort& port, std::size_t count) {
    std::string bytes;
    for (int silentPasses = 0; bytes.size() < count && silentPasses < 10;) {
        const ReadResult read = port.readByte();
        if (read.status == ReadResult::Status::failure) {
            ADD_FAILURE() << read.error;
            break;
        }
        if (read.status == ReadResult::Status::byte) {
            bytes.push_back(static_cast<char>(read.byte));
        } else {
            ++silentPasses;
        }
    }
    return bytes;
}

TEST(PtyConnect, ALineThatBabblesWithAFrameNowAndThenIsReadWhole) {
    PseudoTerminal pty;
    QtSerialPort port;
    port.configure({pty.devicePath()});
    port.open();

    // Letters without a frame end: the port reads the line as it comes.
    const std::string letters(300, 'A');
    pty.send(letters);
    ASSERT_EQ(readUpTo(port, letters.size()), letters);

    // One frame among the letters does not make a line that sends frames: held again at its end,
    // the device would keep 4 KB of the letters after it and drop the rest.
    const std::string frameAmongLetters = "\x02 0   250  0  01           0\x03" + letters;
    pty.send(frameAmongLetters);
    ASSERT_EQ(readUpTo(port, frameAmongLetters.size()), frameAmongLetters);
    // The flood ends with a frame end, so a poll of the device returns once a held line has
    // taken all of it: the reader then finds what a holding device kept.
    const std::string flood = std::string(10000, 'B') + "\x03";
    pty.send(flood);
    const int watch = ::open(pty.devicePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0);
    pollfd arrived{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&arrived, 1, 2000), 1);
    ::close(watch);
    EXPECT_EQ(readUpTo(port, flood.size()).size(), flood.size());
}

}  // namespace
}  // namespace kav::testing
