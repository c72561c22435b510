// A one-page HTTP server on loopback: the second origin the browser pages are served from.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <string>
#include <string_view>

namespace kav::testing {

// Serves one HTML page on a loopback port, a second origin beside the feed's, until the
// process is ended: the page for any target that `isPage` takes, 404 for the rest.
template <class IsPage>
[[noreturn]] void servePage(int port, const std::string& html, IsPage isPage) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(
        io, {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    std::printf("page at http://localhost:%d/\n", port);
    std::fflush(stdout);
    while (true) {
        asio::ip::tcp::socket socket(io);
        acceptor.accept(socket);
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        beast::error_code error;
        http::read(socket, buffer, request, error);
        if (error) {
            continue;
        }
        const bool found =
            isPage(std::string_view(request.target().data(), request.target().size()));
        http::response<http::string_body> response{
            found ? http::status::ok : http::status::not_found, 11};
        response.set(http::field::content_type, "text/html; charset=utf-8");
        response.body() = found ? html : "";
        response.keep_alive(false);
        response.prepare_payload();
        http::write(socket, response, error);
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
    }
}

}  // namespace kav::testing
