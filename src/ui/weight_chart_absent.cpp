// The weight chart of a build whose Qt has no Charts module: it takes the frames like the real
// one and draws nothing; the main loop tells the operator instead of opening it.
#include "weight_chart.h"

namespace kav {

WeightChart::WeightChart(const std::string& title, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QString::fromStdString(title));
}

void WeightChart::liveWeight(const LiveWeight&) {}

void WeightChart::redraw() {}

void WeightChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
}

void WeightChart::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
}

}  // namespace kav
