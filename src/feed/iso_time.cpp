// An ISO 8601 time read as date, clock and fraction, then its offset or the local time.
#include "feed/iso_time.h"

#include <cctype>
#include <cmath>
#include <ctime>

#include "format/local_time.h"

namespace kav {

namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

bool take(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// A wall time as a query writes it, before its offset.
struct WallTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    double fraction = 0;
};

// "2026-12-14" at `pos`: a day its month has.
bool readDate(std::string_view text, std::size_t& pos, WallTime& time) {
    const auto year = digits(text, pos, 4);
    if (!year || !take(text, pos, '-')) {
        return false;
    }
    const auto month = digits(text, pos, 2);
    if (!month || *month < 1 || *month > 12 || !take(text, pos, '-')) {
        return false;
    }
    const auto day = digits(text, pos, 2);
    if (!day || *day < 1 || *day > daysInMonth(*year, *month)) {
        return false;
    }
    time.year = *year;
    time.month = *month;
    time.day = *day;
    return true;
}

// ".120" at `pos`, when there is a point: at least one digit.
bool readFraction(std::string_view text, std::size_t& pos, WallTime& time) {
    if (!take(text, pos, '.')) {
        return true;
    }
    double scale = 0.1;
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        time.fraction += (text[pos++] - '0') * scale;
        scale /= 10;
    }
    return pos != start;
}

// "T09:10", "T09:10:37" or "T09:10:37.120" at `pos`, when there is a "T"; midnight without.
bool readClock(std::string_view text, std::size_t& pos, WallTime& time) {
    if (!take(text, pos, 'T')) {
        return true;
    }
    const auto h = digits(text, pos, 2);
    if (!h || *h > 23 || !take(text, pos, ':')) {
        return false;
    }
    const auto m = digits(text, pos, 2);
    if (!m || *m > 59) {
        return false;
    }
    time.hour = *h;
    time.minute = *m;
    if (!take(text, pos, ':')) {
        return true;
    }
    const auto s = digits(text, pos, 2);
    if (!s || *s > 59) {
        return false;
    }
    time.second = *s;
    return readFraction(text, pos, time);
}

// No offset: the tool's own local time, as its files write it.
std::optional<double> localSeconds(const WallTime& time) {
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<double>(seconds) + time.fraction;
}

// What ends the text at `pos`: "Z" or an offset ("+01:00", "+0100").
std::optional<double> offsetSeconds(std::string_view text, std::size_t& pos, const WallTime& time) {
    const long long wall = daysFromCivil(time.year, static_cast<unsigned>(time.month),
                                         static_cast<unsigned>(time.day)) *
                               86400 +
                           time.hour * 3600LL + time.minute * 60LL + time.second;
    if (take(text, pos, 'Z')) {
        return pos == text.size() ? std::optional<double>(static_cast<double>(wall) + time.fraction)
                                  : std::nullopt;
    }
    const char sign = pos < text.size() ? text[pos++] : '\0';
    if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    const auto offsetHours = digits(text, pos, 2);
    take(text, pos, ':');
    const auto offsetMinutes = digits(text, pos, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59 ||
        pos != text.size()) {
        return std::nullopt;
    }
    const long long offset = (*offsetHours * 60LL + *offsetMinutes) * 60 * (sign == '+' ? 1 : -1);
    return static_cast<double>(wall - offset) + time.fraction;
}

}  // namespace

std::optional<double> parseIsoTime(std::string_view text) {
    std::size_t pos = 0;
    WallTime time;
    if (!readDate(text, pos, time) || !readClock(text, pos, time)) {
        return std::nullopt;
    }
    return pos == text.size() ? localSeconds(time) : offsetSeconds(text, pos, time);
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

}  // namespace kav
