// The window's colour theme.
#pragma once

class QApplication;

namespace kav {

// The colour theme "Dark Grey": the Fusion style with a dark palette.
void applyDarkGreyTheme(QApplication& application);

}  // namespace kav
