// Palette changes for the colours the handlers set, keeping an input's text readable.
#include "colors.h"

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace kav {

void paintRole(QWidget* widget, int role, const std::string& color) {
    QPalette palette = widget->palette();
    palette.setColor(static_cast<QPalette::ColorRole>(role), QColor(QString::fromStdString(color)));
    widget->setPalette(palette);
}

void paintInput(QWidget* widget, const std::string& color) {
    const QColor background(QString::fromStdString(color));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, background);
    // The theme writes white on dark fields; a light background needs dark text.
    palette.setColor(QPalette::Text, background.lightness() > 128 ? Qt::black : Qt::white);
    widget->setPalette(palette);
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit()) {
        combo->lineEdit()->setPalette(palette);
    }
}

}  // namespace kav
