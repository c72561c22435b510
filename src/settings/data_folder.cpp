// The data folders looked through in order, and the per-user folder of a start from the menu.
#include "data_folder.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/tool/paths.h"
#include "settings/catalog.h"

namespace kav {

namespace {

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(pathFromUtf8(path), error);
}

// <place>/<name> for the first of the two places where `found` holds, or nothing.
std::optional<std::string> firstPlace(const std::string& workingDirectory,
                                      const std::string& programDirectory, const std::string& name,
                                      bool (*found)(const std::string& candidate)) {
    for (const std::string& folder : {workingDirectory, installedDataFolder(programDirectory)}) {
        const std::string candidate = utf8FromPath(pathFromUtf8(folder) / pathFromUtf8(name));
        if (found(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string installedDataFolder(const std::string& programDirectory) {
    return utf8FromPath(
        (pathFromUtf8(programDirectory) / ".." / "share" / "kav-setup").lexically_normal());
}

std::string findDataFile(const std::string& workingDirectory, const std::string& programDirectory,
                         const std::string& name) {
    return firstPlace(workingDirectory, programDirectory, name, exists).value_or(name);
}

std::string findCatalogDirectory(const std::string& workingDirectory,
                                 const std::string& programDirectory) {
    const std::string locale(catalogdir);
    const auto holdsEnglish = [](const std::string& folder) {
        return exists(catalogPath(folder, "en"));
    };
    return firstPlace(workingDirectory, programDirectory, locale, holdsEnglish).value_or(locale);
}

std::string menuWorkingDirectory(const char* xdgDataHome, const char* home) {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is to be ignored, as desktops do: it would follow the shell.
    if (xdgDataHome != nullptr && pathFromUtf8(xdgDataHome).has_root_directory()) {
        base = pathFromUtf8(xdgDataHome);
    } else if (home != nullptr && *home != '\0') {
        base = pathFromUtf8(home) / ".local" / "share";
    } else {
        return {};
    }
    return utf8FromPath(base / "kav-setup");
}

}  // namespace kav
