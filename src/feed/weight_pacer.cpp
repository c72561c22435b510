// The pacer's decision, from the last second's sends and the slot that opens next.
#include "weight_pacer.h"

#include <algorithm>

namespace kav {

WeightPacer::Step WeightPacer::frame(const std::string& key, bool stable, Clock::time_point now) {
    const bool settled = stable || key == lastKey_;
    lastKey_ = key;
    return decide(key, settled, now);
}

WeightPacer::Step WeightPacer::slotOpened(const std::string& key, Clock::time_point now) {
    return decide(key, false, now);
}

void WeightPacer::restart(const std::string& key, Clock::time_point now) {
    sentKey_ = key;
    lastKey_ = key;
    sends_.clear();
    sends_.push_back(now);
    slotOpensAt_ = now + slot;
    spareUsed_ = false;
}

WeightPacer::Step WeightPacer::decide(const std::string& key, bool settled, Clock::time_point now) {
    if (key == sentKey_) {
        return {};
    }
    while (!sends_.empty() && now - sends_.front() >= std::chrono::seconds(1)) {
        sends_.pop_front();
    }
    const auto sent = static_cast<int>(sends_.size());
    // A moving weight leaves one event of the second spare for the moment it settles.
    const bool slotOpen = now >= slotOpensAt_ && sent < perSecond - 1;
    const bool spare = settled && !spareUsed_ && sent < perSecond;
    if (slotOpen || spare) {
        spareUsed_ = !slotOpen;
        sentKey_ = key;
        sends_.push_back(now);
        slotOpensAt_ = now + slot;
        return {true, std::nullopt};
    }
    Clock::time_point retryAt = slotOpensAt_;
    if (sent >= perSecond - 1) {
        retryAt = std::max(retryAt, sends_[static_cast<std::size_t>(sent - (perSecond - 1))] +
                                        std::chrono::seconds(1));
    }
    return {false, retryAt};
}

}  // namespace kav
