// The log pane's size: whole lines, five at the default size, more when the window grows.
#include "log_pane.h"

#include <QTextDocument>

namespace kav {

namespace {

// The fewest lines and characters the pane shrinks to with the window.
constexpr int fewestLines = 2;
constexpr int fewestCharacters = 30;

int widthFor(const QWidget* widget, int characters) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters + 24;
}

}  // namespace

LogPane::LogPane(const QString& text) : QPlainTextEdit(text) {
    setReadOnly(true);
    // Undo would keep a copy of every line ever shown, for a pane nobody edits.
    setUndoRedoEnabled(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

int LogPane::heightFor(int lines) const {
    const int margin = static_cast<int>(document()->documentMargin());
    return fontMetrics().lineSpacing() * lines + margin + 2 * frameWidth();
}

QSize LogPane::sizeHint() const {
    return {widthFor(this, defaultCharacters), heightFor(defaultLines)};
}

QSize LogPane::minimumSizeHint() const {
    return {widthFor(this, fewestCharacters), heightFor(fewestLines)};
}

void LogPane::resizeEvent(QResizeEvent* event) {
    // What is left below the last whole line stays empty, so no line is shown cut through.
    const int spacing = std::max(1, fontMetrics().lineSpacing());
    const int beyond = (height() - heightFor(0)) % spacing;
    setViewportMargins(0, 0, 0, std::max(0, beyond));
    QPlainTextEdit::resizeEvent(event);
}

}  // namespace kav
