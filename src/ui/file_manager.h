// Showing a folder in the desktop's file manager.
#pragma once

class QUrl;

namespace kav {

// Hands the folder to the desktop's file manager; false when none will take it. Outside a
// desktop that names itself, xdg-open looks for the program registered for folders and, where
// there is none, fails only after Qt reported success: such a folder is refused here at once.
bool openInFileManager(const QUrl& folder);

}  // namespace kav
