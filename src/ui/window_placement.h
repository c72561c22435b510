// Where a second window opens: beside the main window, on the screen, over it only as a last
// resort.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kav {

// The top left of a window of `size` beside `main` within `screen`: to its right where it fits,
// else to its left, else against the screen's edge on the side with more room, so it covers as
// little of the main window as the screen allows. Its top is the main window's, kept on the
// screen.
QPoint besideWindow(const QRect& main, const QSize& size, const QRect& screen);

}  // namespace kav
