// The one installed catalog and its lookup; a language code checked before it names a path.
#include "catalog.h"

#include "settings/mo_catalog.h"

namespace kav {

namespace {

// Only the main thread looks texts up, so one installed catalog needs no lock.
MoCatalog& installed() {
    static MoCatalog catalog;
    return catalog;
}

}  // namespace

std::string _(std::string_view text) {
    const std::string* translation = installed().find(text);
    return translation != nullptr ? *translation : std::string(text);
}

std::string _n(std::string_view singular, std::string_view plural, unsigned long n) {
    if (const std::string* translation = installed().findPlural(singular, n)) {
        return *translation;
    }
    return std::string(n == 1 ? singular : plural);
}

std::string catalogPath(const std::string& directory, const std::string& language) {
    return directory + "/" + language + "/LC_MESSAGES/kav-com.mo";
}

std::string installCatalog(const std::string& language, const std::string& directory) {
    // The language comes from the settings file and becomes part of a path: only a plain
    // language code may do that.
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    const bool plainCode = language.size() >= 2 && language.size() <= 8 &&
                           language.find_first_not_of(letters) == std::string::npos;
    if (!plainCode) {
        installed() = MoCatalog();
        return "\"" + language + "\" is no language code";
    }
    try {
        installed() = MoCatalog::load(catalogPath(directory, language));
        return {};
    } catch (const CatalogError& error) {
        installed() = MoCatalog();
        return error.what();
    }
}

}  // namespace kav
