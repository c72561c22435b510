// The hub's live weight under its lock, its news handed to the feed thread, its history reads.
#include "feed_hub.h"

#include <cmath>

#include "format/entry_json.h"

namespace kav {

FeedHub::FeedHub(std::shared_ptr<const HistoryPlace> history, std::function<double()> now)
    : now_(std::move(now)), history_(std::move(history)) {}

void FeedHub::onNews(std::function<void(News)> handler) {
    std::lock_guard lock(mutex_);
    onNews_ = std::move(handler);
}

void FeedHub::tell(News news) {
    std::function<void(News)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onNews_;
    }
    if (handler) {
        handler(news);
    }
}

void FeedHub::liveWeight(const LiveWeight& weight) {
    {
        std::lock_guard lock(mutex_);
        latest_ = weight;
    }
    tell(News::weight);
}

void FeedHub::linkClosed() {
    std::lock_guard lock(mutex_);
    latest_.reset();
}

void FeedHub::historyWritten() {
    tell(News::entries);
}

std::optional<std::string> FeedHub::latestJson() const {
    std::optional<LiveWeight> latest;
    {
        std::lock_guard lock(mutex_);
        latest = latest_;
    }
    const double age = latest ? now_() - latest->seconds : 0;
    if (!latest || age > liveFor) {
        return std::nullopt;
    }
    return liveWeightJson(*latest, std::llround(age * 1000));
}

std::optional<FeedHub::Change> FeedHub::latestChange() const {
    std::lock_guard lock(mutex_);
    if (!latest_) {
        return std::nullopt;
    }
    return Change{latest_->weight + '\0' + latest_->tare + '\0' + (latest_->stable ? "1" : "0") +
                      (latest_->tared ? "1" : "0") + '\0' + latest_->unit,
                  latest_->stable};
}

std::optional<HistoryConnection::Page> FeedHub::entriesAfter(
    std::uint64_t since, std::size_t limit, const HistoryConnection::Filter& filter) {
    return history_.after(since, limit, filter);
}

}  // namespace kav
