#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/tool/tool_events.h"

namespace kav {

// What the feed knows of the tool beyond its weight list: the last live frame and the
// logged records in the form of the /api/ answers. The main thread tells it (as a
// ToolEvents listener) and returns at once; the feed thread reads it and is woken through
// `onNews`. Every lock is held only for short copies.
class FeedHub : public ToolEvents {
  public:
    // One piece of news for the event streams: "weight", "records", "journal" or "readout",
    // with the JSON data where the news carries it.
    struct News {
        std::string kind;
        std::string data;
    };
    struct Records {
        std::vector<std::string> json;  // the records' JSON objects, in id order
        std::uint64_t next = 0;         // the last id in `json`, or the one asked after
    };

    static constexpr double liveFor = 2.0;  // seconds a frame counts as the live weight

    explicit FeedHub(std::function<double()> now);

    // Called on the feed thread's side; must only hand over (post), never block.
    void onNews(std::function<void(const News&)> handler);

    void liveWeight(const LiveWeight& weight) override;
    void linkClosed() override;
    void recordLogged(const LoggedRecord& record) override;
    void journalWritten(const JournalEntry& entry) override;
    void readoutSaved(const ReadoutSaved& readout) override;

    // The live weight as JSON, or nothing while the port is closed or no frame came for 2 s.
    std::optional<std::string> latestJson() const;
    // The change key of the live weight (weight, tare, stability, tare flag, unit), or nothing.
    std::optional<std::string> latestKey() const;
    struct Change {
        std::string key;
        bool stable = false;
    };
    // The change key with the scale's stability of the live weight, or nothing.
    std::optional<Change> latestChange() const;
    // Up to `limit` records after id `since`.
    Records recordsAfter(std::uint64_t since, std::size_t limit) const;
    std::uint64_t lastRecordId() const;
    double now() const { return now_(); }

  private:
    struct Place {
        std::uint32_t chunk;
        std::uint32_t offset;
    };
    static constexpr std::size_t chunkSize = 64 * 1024;

    void tell(const News& news);

    std::function<double()> now_;
    mutable std::mutex mutex_;
    std::optional<LiveWeight> latest_;
    // Records packed as "time\0weight\0tare\0unit\0" in chunks that are never reallocated;
    // the JSON is written when asked for, so a record costs about 50 bytes for the run.
    std::vector<std::string> chunks_;
    std::vector<Place> places_;
    std::function<void(const News&)> onNews_;
};

}  // namespace kav
