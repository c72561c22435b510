// The read-out's Stop button in the real window: there only while the session enables it,
// beside the status line without widening the window, and a click that is the Stop event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "loop/startup.h"
#include "support/harness.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

// Catches a Stop that shows while no read-out runs, one that pushes the window wider when it
// comes, and a click that reaches no handler.
TEST(ReadoutStopWindow, StopIsShownWhileEnabledAndItsClickIsTheStopEvent) {
    Harness h;
    const std::string message =
        startup(h.state, h.port, h.scratch.file("kav-com.xml"), h.scratch.path().string());
    QtWindow window(windowSetup(h.state, message));
    window.show();
    QApplication::processEvents();
    auto* stop = qobject_cast<QPushButton*>(window.element(Element::stop));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stop");
    EXPECT_FALSE(stop->isVisible());
    const int width = window.width();
    const int statusTop = window.element(Element::status)->y();

    window.setEnabled(Element::stop, true);
    QApplication::processEvents();
    EXPECT_TRUE(stop->isVisible());
    EXPECT_LE(window.minimumSizeHint().width(), width);
    EXPECT_EQ(window.width(), width);
    // In the status line, not below it.
    EXPECT_LT(std::abs(stop->mapTo(&window, QPoint(0, 0)).y() -
                       window.element(Element::status)->mapTo(&window, QPoint(0, 0)).y()),
              stop->height());
    EXPECT_EQ(window.element(Element::status)->y(), statusTop);

    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(window.read(0).is(Element::stop));

    window.setEnabled(Element::stop, false);
    QApplication::processEvents();
    EXPECT_FALSE(stop->isVisible());
}

}  // namespace
}  // namespace kav::testing
