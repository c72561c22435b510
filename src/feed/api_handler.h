// The feed's /api/ requests: a target taken apart, and the JSON answers that are no stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feed/feed_handler.h"

namespace kav {

class FeedHub;

// A GET under /api/, taken apart.
struct ApiRequest {
    enum class Kind { latest, records, events, unknown, invalid };
    Kind kind = Kind::unknown;
    std::uint64_t since = 0;
    bool hasSince = false;
    std::size_t limit = 1000;
    // A time range of records, seconds since the epoch: from (inclusive), to (exclusive).
    std::optional<double> from;
    std::optional<double> to;
    std::string error;  // why an invalid request is one
};

inline constexpr std::size_t maxRecordsLimit = 10000;

// Whether a request target's path lies under /api/ (the rest keeps the answers it always had).
bool isApiTarget(std::string_view target);
ApiRequest parseApiTarget(std::string_view target);
// A whole number >= 0 in decimal digits only, or nothing.
std::optional<std::uint64_t> parseCount(std::string_view text);

// The answer to /api/latest, /api/records, an unknown path or an invalid request (not events).
FeedResponse apiAnswer(const ApiRequest& request, FeedHub& hub);
// A JSON answer as every /api/ answer is made: CORS header and Content-Length.
FeedResponse apiJson(http::status status, std::string body);
FeedResponse apiError(http::status status, std::string_view error);
// {"error": "no such id", "newest": N, "history": "…"}: a client asked after an id this history
// never gave (the database is new, or the id is made up).
std::string noSuchIdJson(std::uint64_t newest, std::string_view history);

}  // namespace kav
