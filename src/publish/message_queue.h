// The MQTT queue file of earlier versions, read once so the history takes over what waited.
#pragma once

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>

namespace kav {

// A message for the broker: the full topic and the payload, a JSON text on one line.
struct QueuedMessage {
    std::string topic;
    std::string payload;
    bool operator==(const QueuedMessage&) const = default;
};

// The queue file of earlier versions: the messages that waited for the broker's
// acknowledgement, oldest first. The history has taken its place; the file is read once, to
// take over what an older run left in it (publish/queue_import.h). At most `capacity`: a push onto
// a full queue drops the oldest.
//
// The file is a header line with the byte offset of the oldest waiting message, then one line
// per message, "topic<TAB>payload". A push appends a line, an acknowledgement rewrites the
// offset in place; the file is rewritten without the acknowledged lines once they grow large.
class MessageQueue {
  public:
    // Takes over what a previous run left in `file`. A file that cannot be written leaves the
    // queue in memory only; `problem()` says why.
    MessageQueue(std::filesystem::path file, std::size_t capacity);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    std::size_t size() const { return messages_.size(); }
    bool empty() const { return messages_.empty(); }
    const QueuedMessage& at(std::size_t index) const { return messages_[index]; }

    // Appends; returns how many of the oldest were dropped to make room (0 or 1).
    std::size_t push(QueuedMessage message);
    // The oldest `count` were acknowledged.
    void pop(std::size_t count);

    // The last failure of the file, or empty. Taken once: the next call returns empty until
    // another failure.
    std::string takeProblem();

  private:
    void load();
    void open();
    void writeHeader();
    void compact();
    void fail(const std::string& what);

    std::filesystem::path path_;
    std::size_t capacity_;
    std::deque<QueuedMessage> messages_;
    // Byte offsets of each waiting message's line in the file, parallel to `messages_`.
    std::deque<long long> offsets_;
    long long end_ = 0;
    std::FILE* file_ = nullptr;
    std::string problem_;
};

}  // namespace kav
