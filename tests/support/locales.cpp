// Locales compiled with localedef once per test process, and the process put into one.
#include "support/locales.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/harness.h"
#include "support/process.h"

namespace kav::testing {

std::string generatedLocales(const std::string& name) {
    // One folder for the whole test process; it goes when the process ends.
    static const ScratchDir folder;
    static std::set<std::string> made;
    const std::string path = folder.path().string();
    if (made.count(name) == 0) {
        const auto dot = name.find('.');
        const std::string source = name.substr(0, dot);
        const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
        if (!std::filesystem::exists("/usr/share/i18n/locales/" + source)) {
            return {};
        }
        Process localedef({"/usr/bin/localedef", "-i", source, "-f", charmap, path + "/" + name},
                          path);
        eventually([&] { return !localedef.running(); }, std::chrono::seconds(60));
        // localedef may warn about the sources and still write a usable locale.
        localedef.terminate();
        if (!std::filesystem::exists(path + "/" + name + "/LC_NUMERIC")) {
            return {};
        }
        made.insert(name);
    }
    ::setenv("LOCPATH", path.c_str(), 1);
    return path;
}

ProcessLocale::ProcessLocale(const std::string& name) {
    active_ = (name == "C" || !generatedLocales(name).empty()) &&
              std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ProcessLocale::~ProcessLocale() {
    std::setlocale(LC_ALL, "C");
}

}  // namespace kav::testing
