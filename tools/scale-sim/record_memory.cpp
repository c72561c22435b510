// Making the seeded records, one of every five malformed on purpose.
#include "record_memory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace kav::sim {

namespace {

constexpr std::array<const char*, 5> articles = {"ABCDE", "ART01", "KV200", "MX-17", "PL4A9"};

std::string formatted(const char* format, double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

RecordMemory::RecordMemory(std::uint64_t seed)
    : random_(seed ^ 0x5EC0D5ULL),
      minuteOfDay_(random_.between(6 * 60, 9 * 60)),
      day_(static_cast<int>(random_.between(1, 28))),
      month_(static_cast<int>(random_.between(1, 12))),
      year_(static_cast<int>(random_.between(2024, 2026))) {}

void RecordMemory::refill(std::size_t count) {
    count = std::min(count, maximumCount);
    records_.clear();
    records_.reserve(count);
    std::size_t malformedPlace = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 5 == 0) {
            malformedPlace = i + static_cast<std::size_t>(random_.between(0, 4));
        }
        records_.push_back(nextRecord(i == malformedPlace));
    }
}

StoredRecord RecordMemory::nextRecord(bool malformed) {
    runningNumber_ = runningNumber_ % 999 + 1;
    // Weighings happen some minutes apart; past midnight the date moves on (a 28-day month is
    // enough for believable dates).
    minuteOfDay_ += random_.between(1, 95);
    if (minuteOfDay_ >= 24 * 60) {
        minuteOfDay_ -= 24 * 60;
        if (++day_ > 28) {
            day_ = 1;
            if (++month_ > 12) {
                month_ = 1;
                ++year_;
            }
        }
    }

    StoredRecord record;
    char text[32];
    std::snprintf(text, sizeof text, "AB%03lld", runningNumber_);
    record.number = text;
    if (malformed) {
        record.number[4] = static_cast<char>('A' + random_.between(0, 25));
    }
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day_, month_, year_);
    record.date = text;
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", minuteOfDay_ / 60, minuteOfDay_ % 60,
                  random_.between(0, 59));
    record.time = text;
    record.sign = random_.between(0, 9) == 0 ? '-' : ' ';
    record.amount = formatted("%6.2f", static_cast<double>(random_.between(1, 99999)) / 100.0);
    record.unit = "kg";
    const long long tare = random_.between(0, 3) == 0 ? random_.between(1, 999) : 0;
    record.tare = tare == 0 ? "00.00" : formatted("%5.2f", static_cast<double>(tare) / 100.0);
    record.article = articles[static_cast<std::size_t>(
        random_.between(0, static_cast<long long>(articles.size()) - 1))];
    if (random_.between(0, 1) == 0) {
        record.lot = "LOT " + std::to_string(random_.between(1, 999));
    } else {
        record.lot = "XYZXYZXYZXYZXYZX";
    }
    return record;
}

}  // namespace kav::sim
