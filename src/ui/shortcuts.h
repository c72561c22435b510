// The keys of the window's main actions, and the tooltips that show them.
#pragma once

#include <QKeySequence>
#include <QString>

#include "core/tool/window.h"

namespace kav {

// The key of a button of the window (Connect, Read Data, Delete all Data, Browse, the remote
// control's); none for an element without one.
QKeySequence shortcutOf(Element key);

// A button's tooltip: its label and its key, in the desktop's spelling ("Read Data (Ctrl+R)").
QString tooltipWithShortcut(const QString& label, const QKeySequence& key);

// The key that switches the view of the weight and lamps alone.
inline constexpr auto fullScreenKey = Qt::Key_F11;

}  // namespace kav
