// The window's keys: one for each main action, none of them a key that types into a field.
#include "shortcuts.h"

namespace kav {

QKeySequence shortcutOf(Element key) {
    switch (key) {
        case Element::connect:
            return QKeySequence(Qt::CTRL | Qt::Key_K);
        case Element::read:
            return QKeySequence(Qt::CTRL | Qt::Key_R);
        // Two keys more than the others: it empties the scale (after a question whose
        // default is No).
        case Element::del:
            return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete);
        case Element::browser:
            return QKeySequence(Qt::CTRL | Qt::Key_B);
        case Element::tara:
            return QKeySequence(Qt::CTRL | Qt::Key_T);
        case Element::null:
            return QKeySequence(Qt::CTRL | Qt::Key_0);
        case Element::print:
            return QKeySequence(Qt::CTRL | Qt::Key_P);
        case Element::add:
            return QKeySequence(Qt::CTRL | Qt::Key_Plus);
        case Element::total:
            return QKeySequence(Qt::CTRL | Qt::Key_Return);
        default:
            return {};
    }
}

QString tooltipWithShortcut(const QString& label, const QKeySequence& key) {
    if (key.isEmpty()) {
        return label;
    }
    return label + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
           QStringLiteral(")");
}

}  // namespace kav
