// Where the catalogs and the icon are found: the working directory, then the installed data folder.
#pragma once

#include <string>

namespace kav {

// Where the tool finds its catalogs and icon: the working directory first (a tool unpacked into
// one folder, `make run`), then the data folder of an installed tool beside the program,
// <program folder>/../share/kav-setup. Paths are UTF-8 text.

// The installed data folder that belongs to a program in `programDirectory`.
std::string installedDataFolder(const std::string& programDirectory);

// The first of <workingDirectory>/<name> and <installed data folder>/<name> that exists, or
// `name` itself (relative to the working directory) when neither does.
std::string findDataFile(const std::string& workingDirectory, const std::string& programDirectory,
                         const std::string& name);

// The catalog folder: the first "locale" folder of the two places that holds the English
// catalog, which every installation carries; "locale" when none does.
std::string findCatalogDirectory(const std::string& workingDirectory,
                                 const std::string& programDirectory);

// The per-user folder a tool started from the desktop menu works in: $XDG_DATA_HOME/kav-setup,
// or ~/.local/share/kav-setup when XDG_DATA_HOME is unset, empty or relative. Empty when
// neither variable gives a place. The arguments are the variables' values (null when unset).
std::string menuWorkingDirectory(const char* xdgDataHome, const char* home);

}  // namespace kav
