// The operator's texts in the installed language: the _() lookup and the catalog it installs.
#pragma once

#include <string>
#include <string_view>

namespace kav {

// The catalog lookup: the text in the installed language, or the text itself when the
// catalog lacks it (or none is installed).
std::string _(std::string_view text);

// The catalog lookup of a text with plural forms: the form `n` takes in the installed
// language ("1 abgewiesener Datensatz", "2 abgewiesene Datensätze"), by the catalog's
// Plural-Forms rule; `singular` or `plural` by English's rule when the catalog lacks the text.
std::string _n(std::string_view singular, std::string_view plural, unsigned long n);

// Where the compiled catalogs live, relative to the working directory.
inline constexpr std::string_view catalogdir = "locale";

// The path of a language's catalog: <dir>/<lang>/LC_MESSAGES/kav-com.mo.
std::string catalogPath(const std::string& directory, const std::string& language);

// Installs the catalog of a language for every later lookup. On failure the lookup shows
// the English texts and the reason is returned; an empty text means success.
std::string installCatalog(const std::string& language,
                           const std::string& directory = std::string(catalogdir));

}  // namespace kav
