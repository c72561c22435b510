// The ISO 8601 local time of the entries.
#include "format/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kav::testing {
namespace {

std::tm broken(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(EventJson, IsoTimeCarriesTheLocalOffsetAndMilliseconds) {
    // 2026-12-14T08:10:37.120Z seen in Berlin, in New York, in India and in UTC.
    const double at = 1797235837.12;
    EXPECT_EQ(isoLocalTime(at, broken(2026, 12, 14, 9, 10, 37)), "2026-12-14T09:10:37.120+01:00");
    EXPECT_EQ(isoLocalTime(at, broken(2026, 12, 14, 3, 10, 37)), "2026-12-14T03:10:37.120-05:00");
    EXPECT_EQ(isoLocalTime(at, broken(2026, 12, 14, 13, 40, 37)), "2026-12-14T13:40:37.120+05:30");
    EXPECT_EQ(isoLocalTime(at, broken(2026, 12, 14, 8, 10, 37)), "2026-12-14T08:10:37.120+00:00");
    // A fraction that rounds up to a whole second stays in its second.
    EXPECT_EQ(isoLocalTime(1797235837.9996, broken(2026, 12, 14, 8, 10, 37)),
              "2026-12-14T08:10:37.999+00:00");
}

}  // namespace
}  // namespace kav::testing
