// The answers outside /api/: the whole weight list, a posted object stamped and kept, CORS.
#include "feed_handler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "core/tool/weight_records.h"

namespace kav {

namespace {

FeedResponse jsonAnswer(http::status status, std::string body) {
    FeedResponse response{status, 10};
    response.set("Content-type", "application/json");
    response.set("Access-Control-Allow-Origin", "*");
    response.body() = std::move(body);
    return response;
}

FeedResponse wholeList(const WeightRecordList& weights) {
    FeedResponse response = jsonAnswer(http::status::ok, {});
    response.body() = SharedText();
    for (auto& part : weights.jsonParts()) {
        response.body().append(std::move(part));
    }
    return response;
}

FeedResponse failure(http::status status, const std::string& error) {
    std::string body = "{\"success\": false, \"error\": ";
    appendJsonString(body, error);
    body += "}";
    return jsonAnswer(status, std::move(body));
}

bool leaving(const FeedContext& context) {
    return context.mode.load() == Mode::exit;
}

std::optional<FeedResponse> post(const FeedRequest& request, FeedContext& context) {
    if (request.find(http::field::content_length) == request.end()) {
        return lengthRequired("a POST needs a content-length");
    }
    const QByteArray body = QByteArray::fromRawData(request.body().data(),
                                                    static_cast<qsizetype>(request.body().size()));
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return failure(http::status::bad_request,
                       error.error != QJsonParseError::NoError
                           ? "body is no JSON: " + error.errorString().toStdString()
                           : "body is no JSON object");
    }
    if (leaving(context)) {
        return std::nullopt;
    }
    QJsonObject message = document.object();
    // Whole seconds, so every stamp ends in three zeros.
    message.insert("date_ms", static_cast<qint64>(std::floor(context.now())) * 1000);
    context.posted.keep(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
    return jsonAnswer(http::status::ok, "{\"success\": true}");
}

}  // namespace

void PostedMessages::keep(std::string json) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(json));
    if (messages_.size() > capacity) {
        messages_.pop_front();
    }
}

std::deque<std::string> PostedMessages::all() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::optional<FeedResponse> handleRequest(const FeedRequest& request, FeedContext& context) {
    switch (request.method()) {
        case http::verb::get:
            if (leaving(context)) {
                return std::nullopt;
            }
            return wholeList(context.weights);
        case http::verb::post:
            return post(request, context);
        case http::verb::options: {
            FeedResponse response{http::status::no_content, 10};
            response.set("Access-Control-Allow-Origin", "*");
            response.set("Access-Control-Allow-Methods", "GET, POST");
            response.set("Access-Control-Allow-Headers", "content-type");
            return response;
        }
        default: {
            FeedResponse response{http::status::not_implemented, 10};
            response.set(http::field::content_type, "text/plain");
            response.body() = "Unsupported method (" + std::string(request.method_string()) + ")\n";
            return response;
        }
    }
}

FeedResponse lengthRequired(const std::string& why) {
    return failure(http::status::length_required, why);
}

FeedResponse payloadTooLarge(std::size_t limit) {
    return failure(http::status::payload_too_large,
                   "body larger than " + std::to_string(limit) + " bytes");
}

}  // namespace kav
