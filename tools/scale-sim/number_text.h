// Numbers from the simulator's command line and stdin, the whole text or nothing.
#pragma once

#include <optional>
#include <string_view>

namespace kav::sim {

// The whole text as a whole number, or nothing when anything else is in it.
std::optional<long long> wholeNumber(std::string_view text);

// The whole text as a finite decimal number, or nothing.
std::optional<double> decimalNumber(std::string_view text);

}  // namespace kav::sim
