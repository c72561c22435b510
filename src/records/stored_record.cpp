// A stored record's fields cut at their columns, its numbers read and written back.
#include "stored_record.h"

#include <charconv>

#include "core/tool/float_text.h"
#include "records/csv_file.h"

namespace kav {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string decimalText(std::string_view field) {
    std::string_view number = trimmed(field);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    double value = 0;
    const bool startsWell = !number.empty() && number.front() != '+' && number.front() != '-';
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (!startsWell || ec != std::errc{} || ptr != number.data() + number.size()) {
        throw RecordError("could not convert string to float: '" + std::string(field) + "'");
    }
    return shortestFloatText(negative ? -value : value);
}

Row storedRecordRow(std::string_view record) {
    const auto field = [record](std::size_t from, std::size_t to) {
        return std::string(record.substr(from, to - from + 1));
    };
    const char sign = record[26];
    std::string text = "'" + field(0, 4) + " " + field(6, 15) + " " + field(17, 24) + " ";
    if (sign != ' ') {
        text += sign;
    }
    text += decimalText(record.substr(27, 6)) + " " + field(34, 35) + " " +
            decimalText(record.substr(38, 5)) + " " + field(44, 48) + " '" + field(50, 65);
    return cellsOf(text);
}

}  // namespace kav
