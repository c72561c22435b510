// The weight chart with the real window: opened from the menu, fed by the engine's decoded
// frames, ten minutes wide, stable readings marked, the unit on its axis.
#include "ui/weight_chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QScatterSeries>
#include <QValueAxis>
#include <cmath>

#include "loop/main_loop.h"
#include "loop/session_views.h"
#include "loop/startup.h"
#include "session/receive_engine.h"
#include "support/frames.h"
#include "support/harness.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

class WeightChartTest : public ::testing::Test {
  protected:
    WeightChartTest() {
        const std::string message =
            startup(h.state, h.port, h.scratch.file("kav-com.xml"), h.scratch.path().string());
        window = std::make_unique<QtWindow>(windowSetup(h.state, message));
        window->show();
        h.state.events.add(window->weightChart());
        h.connect();
        tool = std::make_unique<Tool>(Tool{h.state, *window, h.port, h.clock, h.trace});
    }
    ~WeightChartTest() override { h.state.events.remove(window->weightChart()); }

    // One live frame through the engine; the fake clock then moves on.
    void frame(int weight, char stability, double after, char decimals = '0') {
        std::string text = std::to_string(weight);
        text.insert(0, 6 - text.size(), ' ');
        h.port.feed(onLine(liveFrame(decimals, text, ' ', stability)));
        readData(roomOf(*tool));
        h.clock.advance(after);
    }

    Harness h;
    std::unique_ptr<QtWindow> window;
    std::unique_ptr<Tool> tool;
};

TEST_F(WeightChartTest, TheMenuEntryOpensTheChartWindow) {
    WeightChart& chart = window->weightChart();
    EXPECT_FALSE(chart.isVisible());
    QMenu* settings = window->menuBar()->actions().at(0)->menu();
    for (QAction* entry : settings->actions()) {
        if (entry->text() == "Weight chart") {
            entry->trigger();
        }
    }
    ASSERT_EQ(mainLoopPass(*tool, {h.scratch.file("kav-com.xml"), ""}), PassEnd::goOn);
    EXPECT_TRUE(chart.isVisible());
    EXPECT_TRUE(chart.isWindow());
    EXPECT_EQ(chart.windowTitle(), "Weight chart");
}

// Catches a chart that grows without end, one that loses the stable marks or the unit, and one
// that draws for every frame.
TEST_F(WeightChartTest, TheLastTenMinutesWithStableReadingsAndTheUnit) {
    WeightChart& chart = window->weightChart();
    // Fifteen minutes at eight frames a second, from a whole second on: moving for a second,
    // then stable for one.
    h.clock.advance(0.75);
    for (int i = 0; i < 7200; ++i) {
        const bool stable = (i / 8) % 2 == 1;
        frame(100 + i % 50, stable ? '1' : '0', 0.125);
    }
    chart.show();
    chart.redraw();
    const QList<QPointF> points = chart.weightSeries()->points();
    ASSERT_FALSE(points.isEmpty());
    // Seconds before the newest reading.
    EXPECT_EQ(points.back().x(), 0);
    EXPECT_GE(points.front().x(), -600);
    EXPECT_LE(points.front().x(), -599);
    EXPECT_LE(points.size(), 600 * WeightChart::readingsPerSecond + 1);
    // One mark a second while stable, half of the ten minutes.
    EXPECT_NEAR(chart.stableSeries()->count(), 300, 2);
    EXPECT_EQ(chart.weightAxis()->titleText(), "kg");
    EXPECT_LE(chart.weightAxis()->min(), 100);
    EXPECT_GE(chart.weightAxis()->max(), 149);

    // A burst of frames, taken with the window's event handling, is drawn at most ten times a
    // second.
    const int before = chart.redraws();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 3000; ++i) {
        frame(200 + i % 7, '1', 0.01);
        window->refreshLive();
    }
    const double seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
    EXPECT_LE(chart.redraws() - before, 1 + static_cast<int>(seconds * 10));
}

// Catches axes that squeeze a short run into ten minutes, labels without the scale's decimals
// ("12.5" for 12.50) and ticks at odd values.
TEST_F(WeightChartTest, AxesFitTheReadingsWithRoundTicksAndTheScalesDecimals) {
    WeightChart& chart = window->weightChart();
    h.clock.advance(0.75);
    // Twenty seconds of 12.50 to 12.54 kg at four frames a second.
    for (int i = 0; i < 80; ++i) {
        frame(1250 + i % 5, '1', 0.25, '2');
    }
    chart.show();
    chart.redraw();
    const QValueAxis* time = chart.timeAxis();
    EXPECT_EQ(time->min(), -20);
    EXPECT_EQ(time->max(), 0);
    EXPECT_EQ(time->tickInterval(), 5);

    const QValueAxis* weight = chart.weightAxis();
    EXPECT_EQ(weight->labelFormat().toStdString(), "%.2f");
    EXPECT_LE(weight->min(), 12.50);
    EXPECT_GE(weight->max(), 12.54);
    EXPECT_LT(weight->max() - weight->min(), 0.1);
    const double interval = weight->tickInterval();
    for (const double bound : {weight->min(), weight->max()}) {
        EXPECT_NEAR(bound / interval, std::round(bound / interval), 1e-6) << bound;
    }
    const double power = std::pow(10.0, std::floor(std::log10(interval)));
    const double factor = std::round(interval / power);
    EXPECT_TRUE(factor == 1 || factor == 2 || factor == 5) << interval;
}

}  // namespace
}  // namespace kav::testing
