// What the feed hears from the main thread: the last live frame and the history's news.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/tool/live_weight_age.h"
#include "core/tool/tool_events.h"
#include "history/history_connection.h"

namespace kav {

// What the feed knows of the tool beyond its weight list: the last live frame, and the history
// it serves entries from. The main thread tells it (as a ToolEvents listener) and returns at
// once; the feed thread reads it and is woken through `onNews`. The history is read on the
// feed thread only, on its own connection, and only what is committed.
class FeedHub : public ToolEvents {
  public:
    // One piece of news for the event streams: a new frame, or the history grew.
    enum class News { weight, entries };

    static constexpr double liveFor = liveWeightSeconds;  // seconds a frame counts as live

    FeedHub(std::shared_ptr<const HistoryPlace> history, std::function<double()> now);

    // Called on the feed thread's side; must only hand over (post), never block.
    void onNews(std::function<void(News)> handler);

    void liveWeight(const LiveWeight& weight) override;
    void linkClosed() override;
    void historyWritten() override;

    // The live weight as JSON, or nothing while the port is closed or no frame came for 2 s.
    std::optional<std::string> latestJson() const;
    // The change key of the live weight (weight, tare, stability, tare flag, unit), or nothing.
    struct Change {
        std::string key;
        bool stable = false;
    };
    // The change key with the scale's stability of the live weight, or nothing.
    std::optional<Change> latestChange() const;
    // On the feed thread: entries of the history after id `since`; nothing while it cannot be
    // read (`historyProblem` says why).
    std::optional<HistoryConnection::Page> entriesAfter(
        std::uint64_t since, std::size_t limit, const HistoryConnection::Filter& filter = {});
    std::string historyProblem() const { return history_.problem(); }
    double now() const { return now_(); }

  private:
    void tell(News news);

    std::function<double()> now_;
    HistoryConnection history_;
    mutable std::mutex mutex_;
    std::optional<LiveWeight> latest_;
    std::function<void(News)> onNews_;
};

}  // namespace kav
