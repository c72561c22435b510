// The simulated scale's memory of stored records, made from a seed.
#pragma once

#include <cstdint>
#include <vector>

#include "deterministic_random.h"
#include "frames.h"

namespace kav::sim {

// The scale's memory of stored records. The content follows from the seed alone; in every run of
// five records one, at a seeded place, is malformed (a letter where field 1 ends in a digit) so
// the tool's rejection of bad records gets exercised.
class RecordMemory {
  public:
    static constexpr std::size_t maximumCount = 10000;

    explicit RecordMemory(std::uint64_t seed);

    // Forgets everything and stores `count` fresh records (at most maximumCount).
    void refill(std::size_t count);
    void clear() { records_.clear(); }
    const std::vector<StoredRecord>& records() const { return records_; }

  private:
    StoredRecord nextRecord(bool malformed);

    DeterministicRandom random_;
    std::vector<StoredRecord> records_;
    long long runningNumber_ = 0;
    long long minuteOfDay_;
    int day_;
    int month_;
    int year_;
};

}  // namespace kav::sim
