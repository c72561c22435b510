#include "data_folder.h"

#include <filesystem>
#include <system_error>

#include "core/tool/paths.h"
#include "settings/catalog.h"

namespace kav {

namespace {

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(pathFromUtf8(path), error);
}

std::string inside(const std::string& folder, const std::string& name) {
    return utf8FromPath(pathFromUtf8(folder) / pathFromUtf8(name));
}

}  // namespace

std::string installedDataFolder(const std::string& programDirectory) {
    return utf8FromPath(
        (pathFromUtf8(programDirectory) / ".." / "share" / "kav-setup").lexically_normal());
}

std::string findDataFile(const std::string& workingDirectory, const std::string& programDirectory,
                         const std::string& name) {
    for (const std::string& folder : {workingDirectory, installedDataFolder(programDirectory)}) {
        const std::string candidate = inside(folder, name);
        if (exists(candidate)) {
            return candidate;
        }
    }
    return name;
}

std::string findCatalogDirectory(const std::string& workingDirectory,
                                 const std::string& programDirectory) {
    const std::string locale(catalogdir);
    for (const std::string& folder : {workingDirectory, installedDataFolder(programDirectory)}) {
        const std::string candidate = inside(folder, locale);
        if (exists(catalogPath(candidate, "en"))) {
            return candidate;
        }
    }
    return locale;
}

std::string menuWorkingDirectory(const char* xdgDataHome, const char* home) {
    std::filesystem::path base;
    // The base directory specification ignores a relative value.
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
