// The real window and the real serial port against a pseudo-terminal: the saved device
// connects at start, the window's wait ends when the scale sends, and bytes cross the line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>

#include "link/protocol.h"
#include "link/qt_serial_port.h"
#include "loop/main_loop.h"
#include "loop/startup.h"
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
    ASSERT_TRUE(savesettings(h.tool, settingsPath));

    ToolState state;
    QtSerialPort port;
    const std::string message = startup(state, port, settingsPath, h.scratch.path().string());
    ASSERT_TRUE(state.quickstart);
    QtWindow window(windowSetup(state, message));
    window.setInputPending([&port] { return port.bytesWaiting(); });
    port.onBytesArrived([&window] { window.wake(); });
    window.show();
    Tool tool{state, window, port, h.clock, h.trace};

    ASSERT_EQ(mainLoopPass(tool, {settingsPath, ""}), PassEnd::goOn);
    EXPECT_TRUE(state.isRun);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(qobject_cast<QPushButton*>(window.element("-connect-"))->text(), "Disconnect");

    // The scale answers: a frame's end on the line ends a long wait early (the bytes before
    // it are held back until it comes, so a paced frame wakes the tool once, not per byte).
    pty.send("x\x03");
    QElapsedTimer waited;
    waited.start();
    window.read(5000);
    EXPECT_LT(waited.elapsed(), 4000);

    state.scalenumber = "01";
    sendcontrol(tool, "31 CE 03");
    EXPECT_EQ(pty.receive(2000), std::string("\x01\x31\xCE\x03\x01\x31\xCE\x03\x01\x31\xCE\x03"));
}

}  // namespace
}  // namespace kav::testing
