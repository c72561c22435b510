// What a feed request may see of the tool, and the answers outside /api/: GET, POST, OPTIONS.
#pragma once

#include <atomic>
#include <boost/beast/http.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/tool/mode.h"
#include "core/tool/weight_records.h"
#include "feed/shared_text.h"

namespace kav {

namespace http = boost::beast::http;

using FeedRequest = http::request<http::string_body>;
// Answers share the weight list's chunks instead of copying them.
using FeedResponse = http::response<SharedTextBody>;

// The objects that programs POST, stamped; only the newest are kept.
class PostedMessages {
  public:
    static constexpr std::size_t capacity = 1000;

    void keep(std::string json);
    std::deque<std::string> all() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> messages_;
};

// What a request may see of the tool.
struct FeedContext {
    const WeightRecordList& weights;
    const std::atomic<Mode>& mode;
    PostedMessages& posted;
    std::function<double()> now;  // seconds since the epoch
};

// The answer to a request, or nothing when the tool is leaving and the service is to end.
std::optional<FeedResponse> handleRequest(const FeedRequest& request, FeedContext& context);

// Answers for requests that fail before they reach the handler.
FeedResponse lengthRequired(const std::string& why);
FeedResponse payloadTooLarge(std::size_t limit);

}  // namespace kav
