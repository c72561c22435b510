// Painting a lamp: its looks drawn once each and copied after, redrawn when the style changes.
#include "lamp.h"

#include <QEvent>
#include <QPainter>

namespace kav {

namespace {

constexpr std::size_t looksKept = 4;

}  // namespace

Lamp::Lamp(const QString& letter) : QLabel(letter) {
    setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    fitToFont();
    // The picture covers the whole lamp: nothing beneath it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Lamp::setBackground(const QColor& color) {
    if (color != background_) {
        background_ = color;
        update();
    }
}

void Lamp::setLetterColor(const QColor& color) {
    if (color != letter_) {
        letter_ = color;
        update();
    }
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture());
}

void Lamp::changeEvent(QEvent* event) {
    // A new font or style draws the letter differently.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        looks_.clear();
    }
    // A lamp grows with the digits beside it: its square is of its letter's size.
    if (event->type() == QEvent::FontChange) {
        fitToFont();
    }
    QLabel::changeEvent(event);
}

void Lamp::fitToFont() {
    setFixedSize(fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 6,
                 fontMetrics().height() + 4);
}

const QPixmap& Lamp::picture() {
    const qreal ratio = devicePixelRatioF();
    for (const Look& look : looks_) {
        if (look.background == background_ && look.letter == letter_ && look.text == text() &&
            look.picture.devicePixelRatio() == ratio && look.picture.size() == size() * ratio) {
            return look.picture;
        }
    }
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    {
        QPainter painter(&picture);
        painter.fillRect(rect(), background_);
        painter.setFont(font());
        painter.setPen(letter_);
        painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
    }
    if (looks_.size() == looksKept) {
        looks_.erase(looks_.begin());
    }
    looks_.push_back({background_, letter_, text(), std::move(picture)});
    return looks_.back().picture;
}

}  // namespace kav
