#include "lamp.h"

#include <QPainter>

namespace kav {

Lamp::Lamp(const QString& letter) : QLabel(letter) {
    setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setFixedSize(fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 6,
                 fontMetrics().height() + 4);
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
    painter.fillRect(rect(), background_);
    painter.setPen(letter_);
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

}  // namespace kav
