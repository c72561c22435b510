#pragma once

#include <string>
#include <string_view>

namespace kav {

// The catalog lookup: the text in the installed language, or the text itself when the
// catalog lacks it.
std::string _(std::string_view text);

}  // namespace kav
