// Percentiles and the clock the benchmark's figures are taken with.
#pragma once

#include <chrono>
#include <vector>

namespace kav::year {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration span);
double milliseconds(Clock::duration span);

// p50, p99 and the maximum of a sample (nearest rank); zeros for none.
struct Spread {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t count = 0;
};
Spread spreadOf(std::vector<double> values);

}  // namespace kav::year
