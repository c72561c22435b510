// Percentiles by nearest rank: with a few hundred values the p99 is one of them, not a blend.
#include "year/year_stats.h"

#include <algorithm>
#include <cmath>

namespace kav::year {

double microseconds(Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
}

double milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

Spread spreadOf(std::vector<double> values) {
    Spread spread;
    spread.count = values.size();
    if (values.empty()) {
        return spread;
    }
    std::sort(values.begin(), values.end());
    const auto rank = [&](double share) {
        const auto at =
            static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
        return values[std::clamp<std::size_t>(at, 1, values.size()) - 1];
    };
    spread.p50 = rank(0.50);
    spread.p99 = rank(0.99);
    spread.max = values.back();
    return spread;
}

}  // namespace kav::year
