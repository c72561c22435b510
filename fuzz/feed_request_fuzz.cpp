// Fuzz target: the weight feed's request handler on arbitrary requests.
//
// Input layout:
//   byte 0, bits 0-1  the tool's mode: 0 show, 1 read, 2 delete, 3 exit (the tool is leaving)
//           bit 2     one logged weight follows: byte 1 is its length n, the next n bytes its
//                     text (the served list must stay JSON whatever the text holds)
//   the rest: the bytes of one HTTP request, read the way the service reads it (Boost.Beast
//   request parser, body limit 64 KiB); a request that does not parse never reaches the
//   handler.
//
// Invariants; a broken one aborts:
//   - there is a response unless the mode is exit;
//   - every response is HTTP/1.0;
//   - GET, POST and OPTIONS answers carry "Access-Control-Allow-Origin: *";
//   - a 200 answer to a POST has exactly the body {"success": true};
//   - a 200 answer to a GET is a JSON array;
//   - a GET under /api/ (not the event stream) is answered with a JSON object whose
//     Content-Length is its size, whatever text the logged weight and the live weight hold.
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "feed/api_handler.h"
#include "feed/feed_handler.h"
#include "feed/feed_hub.h"
#include "history/history_writer.h"

namespace {

namespace http = boost::beast::http;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "feed_request_fuzz: invariant broken: %s\n", what.c_str());
    std::abort();
}

constexpr std::size_t bodyLimit = 64 * 1024;

std::optional<kav::FeedRequest> parseRequest(const std::uint8_t* data, std::size_t size) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(bodyLimit);
    parser.eager(true);
    boost::beast::error_code error;
    std::size_t used = 0;
    while (used < size && !parser.is_done()) {
        const std::size_t taken = parser.put(boost::asio::buffer(data + used, size - used), error);
        used += taken;
        if (error == http::error::need_more) {
            // The parser wants the rest of a line or chunk that the input does not have.
            break;
        }
        if (error || taken == 0) {
            return std::nullopt;
        }
    }
    if (!parser.is_done()) {
        if (!parser.got_some()) {
            return std::nullopt;
        }
        // The connection ends here: a body that runs to the end of the connection ends too.
        error = {};
        parser.put_eof(error);
        if (error || !parser.is_done()) {
            return std::nullopt;
        }
    }
    return parser.release();
}

bool hasAllowOrigin(const kav::FeedResponse& response) {
    const auto found = response.find("Access-Control-Allow-Origin");
    return found != response.end() && found->value() == "*";
}

void checkApi(std::string_view target, const std::string& text) {
    // One history for the run, in a folder of its own; each input adds its record.
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("kav-fuzz-history-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    static kav::HistoryWriter history(folder / "kav-history.sqlite",
                                      [](const std::string& line) { broken("history: " + line); });
    static kav::FeedHub hub(history.place(), [] { return 1718000000.5; });
    hub.liveWeight({text, text, text, text, true, false, 1718000000.0, text});
    history.recordLogged({1, text, text, text, text, {}});
    const kav::ApiRequest api = kav::parseApiTarget(target);
    if (api.kind == kav::ApiRequest::Kind::events) {
        return;
    }
    const kav::FeedResponse response = kav::apiAnswer(api, hub);
    const std::string body = response.body().str();
    if (response.version() != 10 || !hasAllowOrigin(response)) {
        broken("an /api/ answer without HTTP/1.0 or Access-Control-Allow-Origin");
    }
    if (response[http::field::content_length] != std::to_string(body.size())) {
        broken("Content-Length " + std::string(response[http::field::content_length]) +
               " for a body of " + std::to_string(body.size()));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        broken("/api/ body is no JSON object (" + error.errorString().toStdString() + "): " + body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr kav::Mode modes[] = {kav::Mode::show, kav::Mode::read, kav::Mode::del,
                                   kav::Mode::exit};
    const std::uint8_t flags = data[0];
    const kav::Mode mode = modes[flags & 0x03];
    std::size_t at = 1;

    kav::WeightRecordList weights;
    std::string logged = "12.30";
    if ((flags & 0x04) != 0 && at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const std::string text(reinterpret_cast<const char*>(data + at + 1), length);
        weights.append({{"weight", text}, {"unit", "kg"}});
        logged = text;
        at += 1 + length;
    }

    const std::optional<kav::FeedRequest> request = parseRequest(data + at, size - at);
    if (!request) {
        return 0;
    }
    const std::string_view target(request->target().data(), request->target().size());
    if (request->method() == http::verb::get && kav::isApiTarget(target)) {
        checkApi(target, logged);
        return 0;
    }

    const std::atomic<kav::Mode> atomicMode{mode};
    kav::PostedMessages posted;
    kav::FeedContext context{weights, atomicMode, posted, [] { return 1718000000.987; }};
    const std::optional<kav::FeedResponse> response = kav::handleRequest(*request, context);

    if (!response) {
        if (mode != kav::Mode::exit) {
            broken("no response in mode " + std::string(kav::modeName(mode)));
        }
        return 0;
    }
    if (response->version() != 10) {
        broken("response version " + std::to_string(response->version()));
    }
    const http::verb method = request->method();
    const bool corsMethod =
        method == http::verb::get || method == http::verb::post || method == http::verb::options;
    if (corsMethod && !hasAllowOrigin(*response)) {
        broken("no Access-Control-Allow-Origin: * for " + std::string(request->method_string()));
    }
    if (method == http::verb::post && response->result() == http::status::ok &&
        response->body() != "{\"success\": true}") {
        broken("POST answered 200 with body " + response->body().str());
    }
    if (method == http::verb::get && response->result() == http::status::ok) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(response->body().str()), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            broken("GET body is no JSON array (" + error.errorString().toStdString() +
                   "): " + response->body().str());
        }
    }
    return 0;
}
