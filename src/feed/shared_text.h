// Text of shared parts that never change, and Beast's body that writes them without a copy.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kav {

// A text made of shared parts that never change: an answer of the whole weight list hands the
// writer the list's own chunks instead of a copy of megabytes.
class SharedText {
  public:
    using Part = std::shared_ptr<const std::string>;

    SharedText() = default;
    SharedText& operator=(std::string text);

    void append(Part part);
    void append(std::string text);
    const std::vector<Part>& parts() const { return parts_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A copy of the whole text, for tests and small answers.
    std::string str() const;
    operator std::string() const { return str(); }

    friend bool operator==(const SharedText& text, std::string_view other);
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

  private:
    std::vector<Part> parts_;
    std::size_t size_ = 0;
};

// Beast's body for a SharedText: the writer gives the parts as one buffer sequence.
struct SharedTextBody {
    using value_type = SharedText;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class writer {
      public:
        using const_buffers_type = std::vector<boost::asio::const_buffer>;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body) {}

        void init(boost::beast::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
            error = {};
            if (done_) {
                return boost::none;
            }
            done_ = true;
            const_buffers_type buffers;
            buffers.reserve(body_.parts().size());
            for (const auto& part : body_.parts()) {
                if (!part->empty()) {
                    buffers.emplace_back(part->data(), part->size());
                }
            }
            if (buffers.empty()) {
                return boost::none;
            }
            return std::make_pair(std::move(buffers), false);
        }

      private:
        const value_type& body_;
        bool done_ = false;
    };
};

}  // namespace kav
