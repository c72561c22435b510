// The "Dark Grey" theme: the Fusion style with a dark palette.
#include "theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace kav {

void applyDarkGreyTheme(QApplication& application) {
    application.setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    const QColor background("#404040");
    const QColor input("#4D4D4D");
    const QColor text("#FFFFFF");
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, input);
    palette.setColor(QPalette::AlternateBase, background);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor("#5A5A5A"));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, input);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor("#7A9CC6"));
    palette.setColor(QPalette::HighlightedText, QColor("#000000"));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#8A8A8A"));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor("#8A8A8A"));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor("#4A4A4A"));
    application.setPalette(palette);
    // Where Arial is missing (Linux, Wine without its own fonts), Qt's last resort is the first
    // family it knows by name, there "DejaVu Math TeX Gyre": its glyph boxes are four times its
    // line, and a line edit, which centres the box of its text, drew the text above its field.
    // Arial's metric twin comes first, then the usual sans faces.
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "Arimo", "Helvetica", "DejaVu Sans",
                                         "Tahoma", "Segoe UI"});
    application.setFont(QFont("Arial", 10));
}

}  // namespace kav
