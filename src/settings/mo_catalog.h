// A compiled GNU gettext catalog (.mo) read into its translations by message identifier.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/plural_rule.h"

namespace kav {

// A catalog file that is not in the GNU .mo form.
class CatalogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The translations of a compiled GNU gettext catalog (.mo), by message identifier.
class MoCatalog {
  public:
    MoCatalog() = default;

    // Reads the bytes of a .mo file; throws CatalogError when they are not one.
    static MoCatalog parse(std::string_view bytes);
    // Reads a .mo file, named in UTF-8; throws CatalogError when it cannot be read or is not one.
    static MoCatalog load(const std::string& path);

    // The translation, or nothing when the catalog lacks the text; of a text with plural
    // forms, the first.
    const std::string* find(std::string_view id) const;
    // The form a count takes of a text with plural forms (its msgid the English singular), by
    // the catalog's Plural-Forms rule; nothing when the catalog lacks the text or that form.
    const std::string* findPlural(std::string_view singular, unsigned long n) const;
    std::size_t size() const { return translations_.size(); }

  private:
    std::unordered_map<std::string, std::string> translations_;
    std::unordered_map<std::string, std::vector<std::string>> pluralForms_;
    PluralRule pluralRule_;
};

}  // namespace kav
