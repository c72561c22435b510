// The weight chart: its readings thinned to what a screen shows, and its axes fitted to them.
#include "weight_chart.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace kav {

namespace {

// A text the frame wrote ("-12.50"); nothing when it is no number.
bool numberOf(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && *begin == ' ') {
        ++begin;
    }
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

long long slotOf(double seconds, double perSecond) {
    return static_cast<long long>(std::floor(seconds * perSecond));
}

int decimalsOf(const std::string& text) {
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// The smallest step of 1, 2 or 5 times a power of ten that is at least `least`.
double roundStep(double least) {
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= least * (1 - 1e-9)) {
            return factor * power;
        }
    }
    return 10 * power;
}

// Steps of the time axis: whole seconds, then the minute's parts and whole minutes.
double timeStep(double least) {
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0}) {
        if (step >= least) {
            return step;
        }
    }
    return 600;
}

constexpr int ticksWanted = 6;
constexpr double shortestSpan = 10;

}  // namespace

WeightChart::WeightChart(const std::string& title, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromStdString(title));
    setWindowFlag(Qt::Window);

    weights_ = new QLineSeries;
    stable_ = new QScatterSeries;
    stable_->setMarkerSize(7);
    stable_->setColor(QColor(0, 200, 0));
    stable_->setBorderColor(QColor(0, 120, 0));

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->addSeries(weights_);
    chart_->addSeries(stable_);
    // Seconds before the newest reading: the axis keeps its labels while the line moves under
    // it, so a redraw lays out no text.
    timeAxis_ = new QValueAxis;
    timeAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickAnchor(0);
    timeAxis_->setLabelFormat("%.0f s");
    fitTimeAxis(shortestSpan);
    weightAxis_ = new QValueAxis;
    weightAxis_->setTickType(QValueAxis::TicksDynamic);
    weightAxis_->setTickAnchor(0);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(weightAxis_, Qt::AlignLeft);
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(weights_), static_cast<QAbstractSeries*>(stable_)}) {
        series->attachAxis(timeAxis_);
        series->attachAxis(weightAxis_);
    }
    paintDark();

    auto* view = new QChartView(chart_);
    view->setRenderHint(QPainter::Antialiasing);
    view->setBackgroundBrush(palette().color(QPalette::Window));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    resize(720, 420);

    drawTimer_ = new QTimer(this);
    drawTimer_->setInterval(drawIntervalMs);
    connect(drawTimer_, &QTimer::timeout, this, [this] {
        if (changed_) {
            redraw();
        }
    });
}

// In the tool's colours: Qt's dark theme, its background, grid and text taken from the window's
// palette, the weight line in the digits' red, the stable readings green.
void WeightChart::paintDark() {
    chart_->setTheme(QChart::ChartThemeDark);
    const QPalette& colours = palette();
    chart_->setBackgroundBrush(colours.color(QPalette::Window));
    chart_->setBackgroundRoundness(0);
    chart_->setPlotAreaBackgroundVisible(false);
    for (QValueAxis* axis : {timeAxis_, weightAxis_}) {
        axis->setLabelsColor(colours.color(QPalette::WindowText));
        axis->setTitleBrush(colours.color(QPalette::WindowText));
        axis->setLinePenColor(colours.color(QPalette::Mid));
        axis->setGridLineColor(colours.color(QPalette::Button));
    }
    QPen line(QColor("#F00"));
    line.setWidthF(1.5);
    weights_->setPen(line);
    stable_->setColor(QColor(0, 200, 0));
    stable_->setBorderColor(QColor(0, 120, 0));
}

void WeightChart::liveWeight(const LiveWeight& weight) {
    double value = 0;
    if (!numberOf(weight.weight, value)) {
        return;
    }
    if (weight.unit != unit_) {
        unit_ = weight.unit;
        weightAxis_->setTitleText(QString::fromStdString(unit_));
    }
    decimals_ = decimalsOf(weight.weight);
    const Reading reading{weight.seconds, value};
    if (!readings_.empty() && slotOf(readings_.back().seconds, readingsPerSecond) ==
                                  slotOf(reading.seconds, readingsPerSecond)) {
        readings_.back() = reading;
    } else {
        readings_.push_back(reading);
    }
    if (weight.stable && (stableReadings_.empty() || slotOf(stableReadings_.back().seconds, 1) !=
                                                         slotOf(reading.seconds, 1))) {
        stableReadings_.push_back(reading);
    }
    forgetBefore(reading.seconds - spanSeconds);
    changed_ = true;
}

void WeightChart::forgetBefore(double seconds) {
    while (!readings_.empty() && readings_.front().seconds < seconds) {
        readings_.pop_front();
    }
    while (!stableReadings_.empty() && stableReadings_.front().seconds < seconds) {
        stableReadings_.pop_front();
    }
}

void WeightChart::redraw() {
    changed_ = false;
    ++redraws_;
    if (readings_.empty()) {
        weights_->clear();
        stable_->clear();
        return;
    }
    const double newest = readings_.back().seconds;
    const auto pointsOf = [newest](const std::deque<Reading>& readings) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(readings.size()));
        for (const Reading& reading : readings) {
            points.append(QPointF(reading.seconds - newest, reading.weight));
        }
        return points;
    };
    weights_->replace(pointsOf(readings_));
    stable_->replace(pointsOf(stableReadings_));
    const auto [lowest, highest] =
        std::minmax_element(readings_.begin(), readings_.end(),
                            [](const Reading& a, const Reading& b) { return a.weight < b.weight; });
    fitTimeAxis(newest - readings_.front().seconds);
    fitWeightAxis(lowest->weight, highest->weight);
}

// As far back as there are readings, up to ten minutes, ending on a round step: 20 s of
// readings fill the axis instead of a thirtieth of it. The range changes only when the span
// passes a step, so most redraws lay out no labels.
void WeightChart::fitTimeAxis(double span) {
    span = std::clamp(span, shortestSpan, spanSeconds);
    const double step = timeStep(span / ticksWanted);
    const double shown = std::min(spanSeconds, std::ceil(span / step - 1e-9) * step);
    if (shown == shownSpan_) {
        return;
    }
    shownSpan_ = shown;
    timeAxis_->setTickInterval(step);
    timeAxis_->setRange(-shown, 0);
}

// Round ticks around the readings, labelled with the scale's decimals; a steady weight gets a
// band of a few of the scale's steps rather than a line on the frame.
void WeightChart::fitWeightAxis(double lowest, double highest) {
    const double resolution = std::pow(10.0, -decimals_);
    const double step = roundStep(std::max((highest - lowest) / (ticksWanted - 1), resolution));
    double low = std::floor(lowest / step + 1e-9) * step;
    double high = std::ceil(highest / step - 1e-9) * step;
    if (high - low < step * 2) {
        low -= step;
        high += step;
    }
    const int stepDecimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    weightAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(std::max(decimals_, stepDecimals)));
    weightAxis_->setTickInterval(step);
    weightAxis_->setRange(low, high);
}

void WeightChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    redraw();
    drawTimer_->start();
}

void WeightChart::hideEvent(QHideEvent* event) {
    drawTimer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace kav
