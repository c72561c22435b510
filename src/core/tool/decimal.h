// Exact decimal numbers, so that sums of weights neither lose nor invent a digit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kav {

// An exact decimal number: units of 10^-places. Sums of weights stay exact (0.1 + 0.2 = 0.3)
// and keep as many decimals as their most precise item.
struct Decimal {
    long long units = 0;
    int places = 0;

    // "250", "-0.50", "12.3"; nothing for text that is no plain decimal number.
    static std::optional<Decimal> parse(std::string_view text);

    Decimal operator+(const Decimal& other) const;
    bool isZero() const { return units == 0; }
    std::string text() const;
};

}  // namespace kav
