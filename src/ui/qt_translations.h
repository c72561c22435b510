// Qt's own texts (file dialog, context menus, message box buttons) in the operator's language.
#pragma once

#include <string>

namespace kav {

// Installs Qt's translation of its own texts for `language` ("de"); English needs none. Looks
// beside the program first (translations/, as the Windows installer puts them), then where Qt
// keeps them. Returns the file it installed, or an empty text when there was none to install.
std::string installQtTranslations(const std::string& language, const std::string& programDirectory);

}  // namespace kav
