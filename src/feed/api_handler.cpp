// An /api/ query read parameter by parameter, and the answers of /api/latest and /api/records.
#include "api_handler.h"

#include <charconv>
#include <limits>

#include "core/tool/weight_records.h"
#include "feed/feed_hub.h"
#include "feed/iso_time.h"
#include "format/entry_json.h"

namespace kav {

bool isApiTarget(std::string_view target) {
    return target.substr(0, 5) == "/api/";
}

std::optional<std::uint64_t> parseCount(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

// One name=value of the query into `request`; false when its value is none the name takes
// (`request` says so). Names it does not know are left aside.
bool takeParameter(ApiRequest& request, std::string_view name, std::string_view value) {
    if (name == "from" || name == "to") {
        const auto text = percentDecoded(value);
        const auto time = text ? parseIsoTime(*text) : std::nullopt;
        if (!time) {
            request.kind = ApiRequest::Kind::invalid;
            request.error =
                std::string(name) + " must be a time in ISO 8601, as 2026-12-14T09:10:37+01:00";
            return false;
        }
        (name == "from" ? request.from : request.to) = *time;
        return true;
    }
    if (name != "since" && name != "limit") {
        return true;
    }
    auto number = parseCount(value);
    if (!number && name == "since" && !value.empty() &&
        value.find_first_not_of("0123456789") == std::string_view::npos) {
        // Digits beyond 64 bits name an id beyond any the history gives: beyond the newest.
        number = std::numeric_limits<std::uint64_t>::max();
    }
    if (!number) {
        request.kind = ApiRequest::Kind::invalid;
        request.error = std::string(name) + " must be a whole number >= 0";
        return false;
    }
    if (name == "since") {
        request.since = *number;
        request.hasSince = true;
    } else {
        request.limit = static_cast<std::size_t>(std::min<std::uint64_t>(*number, maxRecordsLimit));
    }
    return true;
}

}  // namespace

ApiRequest parseApiTarget(std::string_view target) {
    ApiRequest request;
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    std::string_view query =
        question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
    if (path == "/api/latest") {
        request.kind = ApiRequest::Kind::latest;
        return request;
    }
    if (path == "/api/records") {
        request.kind = ApiRequest::Kind::records;
    } else if (path == "/api/events") {
        request.kind = ApiRequest::Kind::events;
    } else {
        return request;
    }
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        const std::size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        if (!takeParameter(request, name, value)) {
            return request;
        }
    }
    if (request.from && request.to && *request.from >= *request.to) {
        request.kind = ApiRequest::Kind::invalid;
        request.error = "from must be before to";
    }
    return request;
}

FeedResponse apiJson(http::status status, std::string body) {
    FeedResponse response{status, 10};
    response.set("Content-type", "application/json");
    response.set("Access-Control-Allow-Origin", "*");
    response.content_length(body.size());
    response.body() = std::move(body);
    return response;
}

FeedResponse apiError(http::status status, std::string_view error) {
    std::string body = "{\"error\": ";
    appendJsonString(body, error);
    body += "}";
    return apiJson(status, std::move(body));
}

std::string noSuchIdJson(std::uint64_t newest, std::string_view history) {
    std::string body =
        "{\"error\": \"no such id\", \"newest\": " + std::to_string(newest) + ", \"history\": ";
    appendJsonString(body, history);
    body += "}";
    return body;
}

namespace {

// {"history": "…", "records": [{"id": 7, "time": …}, …], "next": 9}
FeedResponse recordsAnswer(const ApiRequest& request, FeedHub& hub) {
    HistoryConnection::Filter filter;
    filter.recordsOnly = true;
    filter.from = request.from.value_or(filter.from);
    filter.to = request.to.value_or(filter.to);
    const auto page = hub.entriesAfter(request.since, request.limit, filter);
    if (!page) {
        return apiError(http::status::service_unavailable,
                        "history not available: " + hub.historyProblem());
    }
    if (request.since > page->newest) {
        return apiJson(http::status::conflict, noSuchIdJson(page->newest, page->history));
    }
    // A short page saw every entry up to the newest: the next page starts there, past the
    // journal and read-out entries between the records.
    const bool full = request.limit > 0 && page->entries.size() == request.limit;
    const std::uint64_t next = full                ? page->entries.back().id
                               : request.limit > 0 ? page->newest
                                                   : request.since;
    std::string body;
    std::size_t size = 64;
    for (const auto& entry : page->entries) {
        size += entry.body.size() + 32;
    }
    body.reserve(size);
    body += "{\"history\": ";
    appendJsonString(body, page->history);
    body += ", \"records\": [";
    for (std::size_t i = 0; i < page->entries.size(); ++i) {
        body += i == 0 ? "" : ", ";
        body += withId(page->entries[i].id, {}, page->entries[i].body);
    }
    body += "], \"next\": " + std::to_string(next) + "}";
    return apiJson(http::status::ok, std::move(body));
}

}  // namespace

FeedResponse apiAnswer(const ApiRequest& request, FeedHub& hub) {
    switch (request.kind) {
        case ApiRequest::Kind::latest: {
            auto latest = hub.latestJson();
            if (!latest) {
                return apiError(http::status::service_unavailable, "no live weight");
            }
            return apiJson(http::status::ok, std::move(*latest));
        }
        case ApiRequest::Kind::records:
            return recordsAnswer(request, hub);
        case ApiRequest::Kind::invalid:
            return apiError(http::status::bad_request, request.error);
        case ApiRequest::Kind::events:
        case ApiRequest::Kind::unknown:
            break;
    }
    return apiError(http::status::not_found,
                    "no such path; try /api/latest, /api/records, /api/events");
}

}  // namespace kav
