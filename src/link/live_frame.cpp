// Reading the numbers of a live frame's fields; a field that is none throws.
#include "live_frame.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kav {

namespace {

std::string_view trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

long long parseWholeNumber(std::string_view text) {
    std::string_view digits = trimBlanks(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    long long value = 0;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        throw std::invalid_argument("invalid literal for int() with base 10: '" +
                                    std::string(text) + "'");
    }
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) {
        throw std::invalid_argument("invalid literal for int() with base 10: '" +
                                    std::string(text) + "'");
    }
    return negative ? -value : value;
}

int parseDigit(char c, const char* what) {
    if (c < '0' || c > '9') {
        throw std::invalid_argument(std::string("invalid ") + what + ": '" + c + "'");
    }
    return c - '0';
}

std::string scaledWeightText(std::string_view field, int decimals) {
    const double value = static_cast<double>(parseWholeNumber(field)) * std::pow(10.0, -decimals);
    // Never printf: its decimal separator follows the process locale ("12,3" on a German
    // desktop), and every file, the feed and the journal sums rely on the point.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

}  // namespace kav
