// A frame's texts turned into the numbers OPC UA serves, and the unit's UNECE code.
#include "opcua/weight_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kav {

namespace {

std::optional<double> number(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // A frame's text may lead with blanks where the scale pads its digits.
    while (first != last && *first == ' ') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

int decimalsOf(const std::string& text) {
    const std::size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

std::optional<WeightNumbers> weightNumbers(const std::string& weight, const std::string& tare) {
    const std::optional<double> net = number(weight);
    const std::optional<double> taken = tare.empty() ? 0.0 : number(tare);
    if (!net || !taken) {
        return std::nullopt;
    }
    WeightNumbers numbers;
    numbers.net = *net;
    numbers.tare = *taken;
    // The sum in the frame's own last digit, not with a binary fraction's noise (271.2, never
    // 271.20000000000005).
    const double scale = std::pow(10.0, std::max(decimalsOf(weight), decimalsOf(tare)));
    numbers.gross = std::round((*net + *taken) * scale) / scale;
    return numbers;
}

std::optional<WeightNumbers> weightNumbers(const LiveWeight& weight) {
    std::optional<WeightNumbers> numbers = weightNumbers(weight.weight, weight.tare);
    if (numbers) {
        numbers->stable = weight.stable;
        numbers->tared = weight.tared;
    }
    return numbers;
}

std::int32_t uneceUnitId(const std::string& unit) {
    const char* code = unit == "kg"   ? "KGM"
                       : unit == "t"  ? "TNE"
                       : unit == "g"  ? "GRM"
                       : unit == "lb" ? "LBR"
                                      : nullptr;
    if (code == nullptr) {
        return -1;
    }
    std::int32_t id = 0;
    for (const char* c = code; *c != '\0'; ++c) {
        id = (id << 8) | static_cast<unsigned char>(*c);
    }
    return id;
}

}  // namespace kav
