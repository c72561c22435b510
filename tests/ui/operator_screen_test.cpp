// The operator's screen in the real window offscreen, from the pixels it shows: a stale weight
// dimmed, the digits grown in the full-screen view, the focus after an action, the chart beside.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "loop/main_loop.h"
#include "loop/startup.h"
#include "support/frames.h"
#include "support/harness.h"
#include "ui/qt_window.h"
#include "ui/theme.h"
#include "ui/weight_chart.h"
#include "ui/window_placement.h"

namespace kav::testing {
namespace {

// The digits' ink: the brightest red and the height of the rows it is in.
struct Ink {
    int brightest = 0;
    int height = 0;
};

Ink inkOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    Ink ink;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int red = qRed(image.pixel(x, y));
            ink.brightest = std::max(ink.brightest, red);
            if (red > 40) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ink.height = bottom - top + 1;
    return ink;
}

QString lampColour(QWidget* lamp) {
    return lamp->grab().toImage().pixelColor(1, 1).name(QColor::HexRgb).toUpper();
}

// The real window on the tool with fakes behind the other seams, connected to a scripted port.
struct ScreenRun {
    ScreenRun() {
        const std::string message =
            startup(h.state, h.port, h.scratch.file("kav-com.xml"), h.scratch.path().string());
        window = std::make_unique<QtWindow>(windowSetup(h.state, message));
        window->show();
        QApplication::setActiveWindow(window.get());
        tool = std::make_unique<Tool>(Tool{h.state, *window, h.port, h.clock, h.trace});
        qobject_cast<QComboBox*>(window->element(Element::comport))->setEditText("COM4 - test");
        click(Element::connect);
        pass();
    }

    void click(Element key) { QTest::mouseClick(window->element(key), Qt::LeftButton); }
    void pass() { EXPECT_EQ(mainLoopPass(*tool, config), PassEnd::goOn); }
    // Passes until the scripted bytes are read; bounded, so a stuck line fails instead of hangs.
    void frame(const std::string& weight) {
        h.port.feed(onLine(liveFrame('0', weight)));
        for (int passes = 0; passes < 50 && h.port.pending() > 0; ++passes) {
            pass();
        }
        pass();
    }

    Harness h;
    std::unique_ptr<QtWindow> window;
    std::unique_ptr<Tool> tool;
    const LoopConfig config{h.scratch.file("kav-com.xml"), ""};
};

class OperatorScreenTest : public ::testing::Test {
  protected:
    ScreenRun run;
    QtWindow* window = run.window.get();
    Harness& h = run.h;
    void pass() { run.pass(); }
    void frame(const std::string& weight) { run.frame(weight); }
};

TEST_F(OperatorScreenTest, AStaleWeightIsDimmedWithTheStableLampOffUntilTheNextFrame) {
    QWidget* digits = window->element(Element::weight);
    QWidget* stable = window->element(Element::ready);
    frame("   250");
    const Ink live = inkOf(digits);
    EXPECT_GT(live.brightest, 200);
    EXPECT_EQ(lampColour(stable), "#00FF00");

    // The feed calls a frame live for 2 s; within 3 s of silence the screen says so too.
    h.clock.advance(1.5);
    pass();
    EXPECT_GT(inkOf(digits).brightest, 200) << "dimmed while still live";
    h.clock.advance(1.5);
    pass();
    const Ink stale = inkOf(digits);
    EXPECT_LT(stale.brightest, 128);
    EXPECT_GT(stale.height, live.height / 2) << "the digits are still there, dimmed";
    EXPECT_EQ(lampColour(stable), "#000000");

    frame("   260");
    EXPECT_GT(inkOf(digits).brightest, 200);
    EXPECT_EQ(lampColour(stable), "#00FF00");
}

TEST_F(OperatorScreenTest, TheFullScreenViewShowsTheDigitsAtLeastTwiceAsHigh) {
    frame("   250");
    QWidget* digits = window->element(Element::weight);
    const int normal = inkOf(digits).height;
    QTest::keyClick(window, Qt::Key_F11);
    // The window covers the screen; on an X server the new size comes back from the server a
    // moment later, and without a window manager Qt does not call the window full screen.
    const QSize screenSize = window->screen()->geometry().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == screenSize; }, 3000));
    QApplication::processEvents();
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_FALSE(window->element(Element::message)->isVisible());
    EXPECT_GE(inkOf(digits).height, 2 * normal);
    EXPECT_TRUE(window->element(Element::ready)->isVisible());

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() != screenSize; }, 3000));
    QApplication::processEvents();
    EXPECT_TRUE(window->element(Element::message)->isVisible());
    EXPECT_EQ(inkOf(digits).height, normal);
}

// Catches the folder field taking the focus, its text selected, when the pressed button is
// disabled: one key would overwrite the path.
TEST(OperatorScreen, NoTextFieldHasTheFocusAfterReadDataOrDelete) {
    for (const Element pressed : {Element::read, Element::del}) {
        SCOPED_TRACE(elementKey(pressed));
        ScreenRun run;
        // The delete's question, answered Yes once it shows.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible()) {
                answer.stop();
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            }
        });
        answer.start(10);
        run.click(pressed);
        EXPECT_EQ(QApplication::focusWidget(), run.window->element(pressed));
        run.pass();
        ASSERT_FALSE(run.window->element(pressed)->isEnabled());
        QApplication::setActiveWindow(run.window.get());
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr)
            << (focused != nullptr ? focused->metaObject()->className() : "none");
        EXPECT_EQ(qobject_cast<QLineEdit*>(run.window->focusWidget()), nullptr);
    }
}

TEST(OperatorScreen, TheMainActionsShowTheirKeysInTheirTooltips) {
    ScreenRun run;
    const std::pair<Element, const char*> tips[] = {
        {Element::connect, "Disconnect (Ctrl+K)"},
        {Element::read, "Read Data (Ctrl+R)"},
        {Element::del, "Delete all Data (Ctrl+Shift+Del)"},
        {Element::browser, "Browse (Ctrl+B)"},
        {Element::tara, "Tara (Ctrl+T)"},
        {Element::null, "Null (Ctrl+0)"},
        {Element::print, "Print (Ctrl+P)"},
        {Element::add, "Add (Ctrl++)"},
        {Element::total, "Total (Ctrl+Return)"}};
    for (const auto& [key, tip] : tips) {
        EXPECT_EQ(run.window->element(key)->toolTip().toStdString(), tip) << key;
    }
    // A key presses its button, as a click does.
    QTest::keyClick(run.window.get(), Qt::Key_T, Qt::ControlModifier);
    run.pass();
    const auto lines = run.h.debugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Tara pressed"), lines.end());
}

// The chart opens beside the window, not over the live digits, in the tool's dark colours.
TEST(OperatorScreen, TheChartOpensBesideTheWindowInTheDarkTheme) {
    applyDarkGreyTheme(*qApp);
    ScreenRun run;
    run.window->move(0, 0);
    run.window->openWeightChart();
    QApplication::processEvents();
    WeightChart& chart = run.window->weightChart();
    EXPECT_FALSE(chart.frameGeometry().intersects(run.window->frameGeometry()))
        << chart.frameGeometry().x() << " " << run.window->frameGeometry().right();
    const QImage shown = chart.grab().toImage();
    EXPECT_LT(shown.pixelColor(5, 5).lightness(), 100);
    EXPECT_LT(shown.pixelColor(shown.width() / 2, shown.height() / 2).lightness(), 100);
    chart.hide();
}

TEST(WindowPlacement, BesideTheMainWindowWhereTheScreenHasRoom) {
    const QRect screen(0, 0, 1280, 900);
    const struct {
        const char* name;
        QRect main;
        QSize size;
        QPoint expected;
    } cases[] = {
        {"right", {0, 0, 529, 651}, {720, 420}, {529, 0}},
        {"left", {700, 100, 529, 651}, {600, 420}, {100, 100}},
        {"neither: the side with more room, at the screen's edge",
         {300, 0, 529, 651},
         {720, 420},
         {560, 0}},
        {"kept on the screen below", {0, 700, 529, 651}, {720, 420}, {529, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(besideWindow(c.main, c.size, screen), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kav::testing
