#include "api_handler.h"

#include <charconv>

#include "core/tool/weight_records.h"
#include "feed/feed_hub.h"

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
        if (name != "since" && name != "limit") {
            continue;
        }
        const auto number = parseCount(value);
        if (!number) {
            request.kind = ApiRequest::Kind::invalid;
            request.error = std::string(name) + " must be a whole number >= 0";
            return request;
        }
        if (name == "since") {
            request.since = *number;
            request.hasSince = true;
        } else {
            request.limit =
                static_cast<std::size_t>(std::min<std::uint64_t>(*number, maxRecordsLimit));
        }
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

FeedResponse apiAnswer(const ApiRequest& request, const FeedHub& hub) {
    switch (request.kind) {
        case ApiRequest::Kind::latest: {
            auto latest = hub.latestJson();
            if (!latest) {
                return apiError(http::status::service_unavailable, "no live weight");
            }
            return apiJson(http::status::ok, std::move(*latest));
        }
        case ApiRequest::Kind::records: {
            const FeedHub::Records records = hub.recordsAfter(request.since, request.limit);
            std::size_t size = 32;
            for (const auto& record : records.json) {
                size += record.size() + 2;
            }
            std::string body;
            body.reserve(size);
            body += "{\"records\": [";
            for (std::size_t i = 0; i < records.json.size(); ++i) {
                body += i == 0 ? "" : ", ";
                body += records.json[i];
            }
            body += "], \"next\": " + std::to_string(records.next) + "}";
            return apiJson(http::status::ok, std::move(body));
        }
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
