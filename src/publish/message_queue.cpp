// The old queue file: its offset header rewritten in place, its lines cut out once they grow.
#include "message_queue.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/tool/paths.h"

namespace kav {

namespace {

constexpr std::size_t headerDigits = 20;
constexpr long long headerSize = headerDigits + 1;
// Acknowledged lines are cut out of the file once they take this much: often enough that the
// file stays small, seldom enough that the rewrite costs nothing against the sends.
constexpr long long compactAfter = 1 << 20;

std::string header(long long offset) {
    std::string digits = std::to_string(offset);
    return std::string(headerDigits - digits.size(), '0') + digits + "\n";
}

std::string line(const QueuedMessage& message) {
    return message.topic + "\t" + message.payload + "\n";
}

std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

MessageQueue::MessageQueue(std::filesystem::path file, std::size_t capacity)
    : path_(std::move(file)), capacity_(capacity == 0 ? 1 : capacity) {
    load();
    compact();
}

MessageQueue::~MessageQueue() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::string MessageQueue::takeProblem() {
    return std::exchange(problem_, {});
}

void MessageQueue::fail(const std::string& what) {
    problem_ = failure(what) + ": messages wait in memory only";
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void MessageQueue::load() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = utf8FromPath(path_);
    long long offset = 0;
    bool sound = text.size() >= headerSize && text[headerDigits] == '\n';
    for (std::size_t i = 0; sound && i < headerDigits; ++i) {
        sound = text[i] >= '0' && text[i] <= '9';
        offset = offset * 10 + (text[i] - '0');
    }
    if (!sound || offset < headerSize || offset > static_cast<long long>(text.size())) {
        // Kept for a person to look at, never sent half understood.
        std::error_code error;
        std::filesystem::rename(path_, std::filesystem::path(path_) += ".bad", error);
        problem_ = name + " is damaged: set aside as " + name + ".bad";
        return;
    }
    std::size_t start = static_cast<std::size_t>(offset);
    std::size_t dropped = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // The tool stopped in the middle of a write: that message never counted as queued.
            problem_ = name + ": an incomplete last message is dropped";
            break;
        }
        const std::string_view entry(text.data() + start, end - start);
        const std::size_t tab = entry.find('\t');
        if (tab == std::string_view::npos) {
            problem_ = name + ": a line that is no message is dropped";
        } else {
            messages_.push_back(
                {std::string(entry.substr(0, tab)), std::string(entry.substr(tab + 1))});
        }
        start = end + 1;
    }
    while (messages_.size() > capacity_) {
        messages_.pop_front();
        ++dropped;
    }
    if (dropped > 0) {
        problem_ = name + ": " + std::to_string(dropped) + " oldest messages dropped (more than " +
                   std::to_string(capacity_) + " waiting)";
    }
}

// Writes the waiting messages into a new file that then replaces the old one, so the file is
// whole at every moment.
void MessageQueue::compact() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    std::filesystem::path fresh = path_;
    fresh += ".new";
    std::FILE* out = openFile(fresh, "wb");
    if (out == nullptr) {
        fail("cannot write " + utf8FromPath(fresh));
        return;
    }
    offsets_.clear();
    end_ = headerSize;
    bool written = std::fputs(header(headerSize).c_str(), out) >= 0;
    for (const QueuedMessage& message : messages_) {
        const std::string text = line(message);
        written = written && std::fwrite(text.data(), 1, text.size(), out) == text.size();
        offsets_.push_back(end_);
        end_ += static_cast<long long>(text.size());
    }
    written = std::fclose(out) == 0 && written;
    std::error_code error;
    if (written) {
        std::filesystem::rename(fresh, path_, error);
    }
    if (!written || error) {
        errno = error ? error.value() : errno;
        fail("cannot write " + utf8FromPath(path_));
        return;
    }
    file_ = openFile(path_, "r+b");
    if (file_ == nullptr) {
        fail("cannot open " + utf8FromPath(path_));
    }
}

void MessageQueue::writeHeader() {
    if (file_ == nullptr) {
        return;
    }
    const std::string text = header(offsets_.empty() ? end_ : offsets_.front());
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        fail("cannot write " + utf8FromPath(path_));
    }
}

std::size_t MessageQueue::push(QueuedMessage message) {
    std::size_t dropped = 0;
    if (messages_.size() >= capacity_) {
        pop(1);
        dropped = 1;
    }
    const std::string text = line(message);
    messages_.push_back(std::move(message));
    if (file_ == nullptr) {
        return dropped;
    }
    offsets_.push_back(end_);
    if (std::fseek(file_, end_, SEEK_SET) != 0 ||
        std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        fail("cannot write " + utf8FromPath(path_));
        return dropped;
    }
    end_ += static_cast<long long>(text.size());
    return dropped;
}

void MessageQueue::pop(std::size_t count) {
    count = count > messages_.size() ? messages_.size() : count;
    messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(count));
    if (file_ == nullptr) {
        return;
    }
    offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(count));
    writeHeader();
    if ((offsets_.empty() ? end_ : offsets_.front()) > compactAfter) {
        compact();
    }
}

}  // namespace kav
