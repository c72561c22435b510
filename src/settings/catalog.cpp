#include "catalog.h"

namespace kav {

// No catalog is installed yet: every text is shown as the English identifier.
std::string _(std::string_view text) { return std::string(text); }

}  // namespace kav
