// A compiled GNU gettext catalog (.mo) read into its translations by message identifier.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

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

    // The translation, or nothing when the catalog lacks the text.
    const std::string* find(std::string_view id) const;
    std::size_t size() const { return translations_.size(); }

  private:
    std::unordered_map<std::string, std::string> translations_;
};

}  // namespace kav
