// The numbers in a live frame's fields: weights with the scale's decimals, whole numbers, digits.
#pragma once

#include <string>
#include <string_view>

namespace kav {

// The weight text of a live frame field: the whole number scaled by 10^-decimals and printed
// with exactly that many decimals. Throws std::invalid_argument when the field is no number.
std::string scaledWeightText(std::string_view field, int decimals);

// A whole number with blanks around it and an optional sign; throws std::invalid_argument.
long long parseWholeNumber(std::string_view text);

// A single decimal digit; throws std::invalid_argument for anything else.
int parseDigit(char c, const char* what);

}  // namespace kav
