// Reading, adding and writing exact decimal numbers.
#include "decimal.h"

#include <algorithm>
#include <cstdlib>

namespace kav {

namespace {

long long scaled(long long units, int places) {
    for (int i = 0; i < places; ++i) {
        units *= 10;
    }
    return units;
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    Decimal value;
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && value.units < 100'000'000'000'000LL) {
            value.units = value.units * 10 + (c - '0');
            value.places += point ? 1 : 0;
            digits = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    if (negative) {
        value.units = -value.units;
    }
    return value;
}

Decimal Decimal::operator+(const Decimal& other) const {
    const int common = std::max(places, other.places);
    return {scaled(units, common - places) + scaled(other.units, common - other.places), common};
}

std::string Decimal::text() const {
    std::string digits = std::to_string(std::llabs(units));
    if (places > 0) {
        if (digits.size() <= static_cast<std::size_t>(places)) {
            digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
    }
    if (units < 0) {
        digits.insert(digits.begin(), '-');
    }
    return digits;
}

}  // namespace kav
