#include "feed_hub.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/tool/event_json.h"

namespace kav {

namespace {

std::string_view nextField(std::string_view& packed) {
    const std::size_t end = packed.find('\0');
    const std::string_view field = packed.substr(0, end);
    packed.remove_prefix(end == std::string_view::npos ? packed.size() : end + 1);
    return field;
}

}  // namespace

FeedHub::FeedHub(std::function<double()> now) : now_(std::move(now)) {}

void FeedHub::onNews(std::function<void(const News&)> handler) {
    std::lock_guard lock(mutex_);
    onNews_ = std::move(handler);
}

void FeedHub::tell(const News& news) {
    std::function<void(const News&)> handler;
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
    tell({"weight", {}});
}

void FeedHub::linkClosed() {
    std::lock_guard lock(mutex_);
    latest_.reset();
}

void FeedHub::recordLogged(const LoggedRecord& record) {
    std::string packed;
    packed.reserve(record.time.size() + record.weight.size() + record.tare.size() +
                   record.unit.size() + 4);
    for (const std::string* field : {&record.time, &record.weight, &record.tare, &record.unit}) {
        packed += *field;
        packed += '\0';
    }
    {
        std::lock_guard lock(mutex_);
        // A record's id is its place: the n-th record logged in this run has id n.
        // A chunk never grows past its room, so its bytes never move while a reader copies.
        if (chunks_.empty() || chunks_.back().size() + packed.size() > chunks_.back().capacity()) {
            chunks_.emplace_back().reserve(std::max(chunkSize, packed.size()));
        }
        std::string& chunk = chunks_.back();
        places_.push_back({static_cast<std::uint32_t>(chunks_.size() - 1),
                           static_cast<std::uint32_t>(chunk.size())});
        chunk += packed;
    }
    tell({"records", {}});
}

void FeedHub::journalWritten(const JournalEntry& entry) {
    tell({"journal", journalJson(entry)});
}

void FeedHub::readoutSaved(const ReadoutSaved& readout) {
    tell({"readout", readoutJson(readout)});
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

std::optional<std::string> FeedHub::latestKey() const {
    const auto change = latestChange();
    if (!change) {
        return std::nullopt;
    }
    return change->key;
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

FeedHub::Records FeedHub::recordsAfter(std::uint64_t since, std::size_t limit) const {
    // Under the lock only where the asked bytes lie: a chunk's bytes never move or change once
    // written, so they are copied after it, and the main thread never waits for the copy.
    std::vector<std::pair<const char*, std::size_t>> spans;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t count = places_.size();
        first = std::min(since, count);
        end = std::min<std::uint64_t>(count, first + limit);
        for (std::uint64_t index = first; index < end;) {
            const Place place = places_[index];
            std::uint64_t next = index + 1;
            while (next < end && places_[next].chunk == place.chunk) {
                ++next;
            }
            const std::string& chunk = chunks_[place.chunk];
            const std::size_t stop = next < count && places_[next].chunk == place.chunk
                                         ? places_[next].offset
                                         : chunk.size();
            spans.emplace_back(chunk.data() + place.offset, stop - place.offset);
            index = next;
        }
    }
    std::string packed;
    for (const auto& [data, size] : spans) {
        packed.append(data, size);
    }
    Records records;
    records.next = first < end ? end : since;
    records.json.reserve(end - first);
    std::string_view fields = packed;
    for (std::uint64_t id = first + 1; id <= end; ++id) {
        LoggedRecord record;
        record.id = id;
        record.time = nextField(fields);
        record.weight = nextField(fields);
        record.tare = nextField(fields);
        record.unit = nextField(fields);
        records.json.push_back(recordJson(record));
    }
    return records;
}

std::uint64_t FeedHub::lastRecordId() const {
    std::lock_guard lock(mutex_);
    return places_.size();
}

}  // namespace kav
