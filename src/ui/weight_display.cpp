// Painting the live weight: each character drawn once and copied after, other text as a label.
#include "weight_display.h"

#include <QEvent>
#include <QPainter>
#include <QTextDocument>
#include <QtMath>

namespace kav {

WeightDisplay::WeightDisplay() = default;

bool WeightDisplay::drawnByCharacter(const QString& shown) const {
    if (textFormat() == Qt::RichText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
        return false;
    }
    for (const QChar character : shown) {
        if (character.unicode() < 0x20 || character.unicode() > 0xFF) {
            return false;
        }
    }
    return true;
}

void WeightDisplay::paintEvent(QPaintEvent* event) {
    const QString shown = text();
    if (!drawnByCharacter(shown)) {
        QLabel::paintEvent(event);
        return;
    }
    // Positions are worked out in fractions of a pixel, as a label lays out its line, and
    // rounded for each character, so no rounding adds up along the reading.
    const QFontMetricsF metrics(font());
    qreal width = 0;
    for (const QChar character : shown) {
        width += glyph(character).advance;
    }
    const QRectF area = contentsRect();
    const Qt::Alignment align = alignment();
    qreal x = area.left();
    if (align & Qt::AlignRight) {
        x = area.right() + 1 - width;
    } else if (align & Qt::AlignHCenter) {
        x = area.left() + (area.width() - width) / 2;
    }
    qreal top = area.top();
    if (align & Qt::AlignBottom) {
        top = area.bottom() + 1 - metrics.height();
    } else if (align & Qt::AlignVCenter) {
        top = area.top() + (area.height() - metrics.height()) / 2;
    }
    const int baseline = qRound(top + metrics.ascent());
    QPainter painter(this);
    for (const QChar character : shown) {
        const Glyph& drawn = glyph(character);
        painter.drawPixmap(qRound(x) + drawn.offset.x(), baseline + drawn.offset.y(),
                           drawn.picture);
        x += drawn.advance;
    }
}

void WeightDisplay::changeEvent(QEvent* event) {
    // The pictures are of one font in one colour.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        glyphs_.clear();
    }
    QLabel::changeEvent(event);
}

const WeightDisplay::Glyph& WeightDisplay::glyph(QChar character) {
    const qreal ratio = devicePixelRatioF();
    const auto found = glyphs_.constFind(character.unicode());
    if (found != glyphs_.cend() && found->picture.devicePixelRatio() == ratio) {
        return *found;
    }
    const QFontMetrics metrics = fontMetrics();
    Glyph made;
    made.advance = QFontMetricsF(font()).horizontalAdvance(character);
    // Ink may reach beyond the advance and the line's height; the picture holds all of it.
    const QRect box =
        metrics.boundingRect(character)
            .united(QRect(0, -metrics.ascent(), qCeil(made.advance), metrics.height()))
            .adjusted(-1, -1, 1, 1);
    made.offset = box.topLeft();
    made.picture = QPixmap(box.size() * ratio);
    made.picture.setDevicePixelRatio(ratio);
    made.picture.fill(Qt::transparent);
    {
        QPainter painter(&made.picture);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(-box.left(), -box.top(), QString(character));
    }
    return *glyphs_.insert(character.unicode(), made);
}

}  // namespace kav
