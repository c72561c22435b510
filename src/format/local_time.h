// The ISO 8601 local time the entries carry, and the civil calendar arithmetic behind it.
#pragma once

#include <ctime>
#include <string>

namespace kav {

// "2026-12-14T09:10:37.120+01:00": `local` is the broken-down local time of `epochSeconds`,
// the offset is their difference.
std::string isoLocalTime(double epochSeconds, const std::tm& local);
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long year, unsigned month, unsigned day);
// Days of a month (1 to 12) in a year of the Gregorian calendar.
int daysInMonth(long long year, int month);

}  // namespace kav
