// Placing a window beside the main window: right, left, or against the screen's edge.
#include "window_placement.h"

#include <algorithm>

namespace kav {

QPoint besideWindow(const QRect& main, const QSize& size, const QRect& screen) {
    const int top =
        std::max(screen.top(), std::min(main.top(), screen.bottom() + 1 - size.height()));
    const int rightRoom = screen.right() - main.right();
    const int leftRoom = main.left() - screen.left();
    if (rightRoom >= size.width()) {
        return {main.right() + 1, top};
    }
    if (leftRoom >= size.width()) {
        return {main.left() - size.width(), top};
    }
    return {rightRoom >= leftRoom ? screen.right() + 1 - size.width() : screen.left(), top};
}

}  // namespace kav
