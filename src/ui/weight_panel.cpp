// The weight panel's geometry: the digits and lamps at the default size, and scaled alike beyond.
#include "weight_panel.h"

#include <QFrame>
#include <QStyle>
#include <QtMath>
#include <algorithm>

#include "ui/lamp.h"
#include "ui/weight_display.h"

namespace kav {

namespace {

// Between the digits and the lamps, as a row of the window spaces its widgets.
int gapOf(const QWidget* widget) {
    const int spacing = widget->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    return spacing >= 0 ? spacing : 6;
}

// The smallest the digits get, as a share of the default: still readable across a desk.
constexpr double smallestScale = 0.5;

}  // namespace

WeightPanel::WeightPanel(WeightDisplay* display, QFrame* lamps, std::vector<Lamp*> lampList)
    : display_(display), lamps_(lamps), lampList_(std::move(lampList)) {
    display_->setParent(this);
    lamps_->setParent(this);
    QFont font = display_->font();
    font.setPointSize(defaultPointSize);
    display_->setFont(font);
    // Seven characters and room for the frame, the line of the font: the digits as they were.
    digitsWidth_ = display_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters + 12;
    digitsHeight_ = display_->fontMetrics().height();
    lampPointSize_ = lampList_.empty() ? 0 : lampList_.front()->font().pointSize();
    lampsDefault_ = lamps_->sizeHint();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize WeightPanel::sizeHint() const {
    return {digitsWidth_ + gapOf(this) + lampsDefault_.width(),
            std::max(digitsHeight_, lampsDefault_.height())};
}

QSize WeightPanel::minimumSizeHint() const {
    return {qCeil(digitsWidth_ * smallestScale) + gapOf(this) + lampsDefault_.width(),
            std::max(qCeil(digitsHeight_ * smallestScale), lamps_->minimumSizeHint().height())};
}

void WeightPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void WeightPanel::arrange() {
    const int gap = gapOf(this);
    const QSize normal = sizeHint();
    const double byHeight = static_cast<double>(height()) / normal.height();
    const double byWidth = static_cast<double>(width() - gap) / (normal.width() - gap);
    scale_ = std::max(smallestScale, std::min(byHeight, byWidth));

    // The lamps grow with the digits, and keep their size below the default.
    const int lampPoints = qFloor(lampPointSize_ * std::max(1.0, scale_) + 1e-9);
    for (Lamp* lamp : lampList_) {
        if (lamp->font().pointSize() != lampPoints) {
            QFont font = lamp->font();
            font.setPointSize(lampPoints);
            lamp->setFont(font);
        }
    }

    pointSize_ = std::max(8, qFloor(defaultPointSize * scale_ + 1e-9));
    QFont font = display_->font();
    font.setPointSize(pointSize_);
    const int digitsHeight = std::min(height(), QFontMetrics(font).height());
    const int digitsWidth =
        std::clamp(qRound(digitsWidth_ * scale_), 1,
                   std::max(1, width() - gap - lamps_->minimumSizeHint().width()));
    // A fixed size: a new reading repaints the digits and never lays out the window.
    display_->setFixedSize(digitsWidth, digitsHeight);
    display_->move(0, (height() - digitsHeight) / 2);
    lamps_->setGeometry(digitsWidth + gap, 0, width() - digitsWidth - gap, height());
    fitText();
}

void WeightPanel::fitText() {
    const int room =
        display_->contentsRect().width() > 0 ? display_->contentsRect().width() : display_->width();
    // Measured at the full size: the metrics of the font as shown would be of the last fit.
    QFont font = display_->font();
    const int shownSize = font.pointSize();
    font.setPointSize(pointSize_);
    // Character by character, as the display draws it (and without laying out the line).
    const QFontMetricsF metrics(font);
    qreal advance = 0;
    for (const QChar character : display_->text()) {
        advance += metrics.horizontalAdvance(character);
    }
    const int needed = qCeil(advance);
    const int size =
        needed > room && needed > 0 ? std::max(8, pointSize_ * room / needed) : pointSize_;
    if (size != shownSize) {
        font.setPointSize(size);
        display_->setFont(font);
    }
}

}  // namespace kav
