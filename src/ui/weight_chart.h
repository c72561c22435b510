// The chart of the live weight over the last ten minutes, on Qt Charts.
#pragma once

#include <QWidget>
#include <deque>
#include <string>

#include "core/tool/tool_events.h"

class QChart;
class QLineSeries;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace kav {

// The live weight of the last ten minutes, drawn from the frames the engine already decodes,
// with the stable readings marked. It listens while closed too, so it opens with the recent
// past; it draws five times a second, however fast the frames come.
class WeightChart : public QWidget, public ToolEvents {
  public:
    explicit WeightChart(const std::string& title, QWidget* parent = nullptr);

    void liveWeight(const LiveWeight& weight) override;

    static constexpr double spanSeconds = 600;
    static constexpr int drawIntervalMs = 200;
    // Four readings a second show a weight settle; over ten minutes they are more points than
    // the chart is pixels wide, and each redraw costs by its points.
    static constexpr double readingsPerSecond = 4;

    // For tests and screenshots.
    QLineSeries* weightSeries() const { return weights_; }
    QScatterSeries* stableSeries() const { return stable_; }
    QValueAxis* weightAxis() const { return weightAxis_; }
    QValueAxis* timeAxis() const { return timeAxis_; }
    int redraws() const { return redraws_; }
    // Draws what arrived now instead of at the next tick.
    void redraw();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Reading {
        double seconds;
        double weight;
    };
    void paintDark();
    void forgetBefore(double seconds);
    void fitTimeAxis(double span);
    void fitWeightAxis(double lowest, double highest);

    // One reading per slot and one stable mark per second are all a screen shows over ten
    // minutes, and a redraw then costs the same at any frame rate; a later frame of the same
    // slot replaces the earlier one.
    std::deque<Reading> readings_;
    std::deque<Reading> stableReadings_;
    std::string unit_;
    int decimals_ = 0;  // the scale's, from the last frame's weight text
    double shownSpan_ = 0;
    bool changed_ = false;
    int redraws_ = 0;

    QChart* chart_ = nullptr;
    QLineSeries* weights_ = nullptr;
    QScatterSeries* stable_ = nullptr;
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* weightAxis_ = nullptr;
    QTimer* drawTimer_ = nullptr;
};

}  // namespace kav
