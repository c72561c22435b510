// The ISO 8601 local time of the entries and the civil calendar it counts with.
#include "format/local_time.h"

#include <cmath>
#include <cstdlib>

namespace kav {

namespace {

// `separator`, then `value` with leading zeros to `width` digits.
void appendPadded(std::string& out, long long value, std::size_t width, char separator = 0) {
    if (separator != 0) {
        out += separator;
    }
    const std::string digits = std::to_string(value);
    if (digits.size() < width) {
        out.append(width - digits.size(), '0');
    }
    out += digits;
}

}  // namespace

// Without the C library's timegm, which Windows lacks.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

int daysInMonth(long long year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string isoLocalTime(double epochSeconds, const std::tm& local) {
    const double whole = std::floor(epochSeconds);
    long long millis = std::llround((epochSeconds - whole) * 1000.0);
    millis = millis > 999 ? 999 : millis;
    const long long localSeconds =
        daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    const long long offsetMinutes = (localSeconds - static_cast<long long>(whole)) / 60;
    const long long offset = std::llabs(offsetMinutes);
    std::string text;
    appendPadded(text, local.tm_year + 1900LL, 4);
    appendPadded(text, local.tm_mon + 1, 2, '-');
    appendPadded(text, local.tm_mday, 2, '-');
    appendPadded(text, local.tm_hour, 2, 'T');
    appendPadded(text, local.tm_min, 2, ':');
    appendPadded(text, local.tm_sec, 2, ':');
    appendPadded(text, millis, 3, '.');
    appendPadded(text, offset / 60, 2, offsetMinutes < 0 ? '-' : '+');
    appendPadded(text, offset % 60, 2, ':');
    return text;
}

}  // namespace kav
