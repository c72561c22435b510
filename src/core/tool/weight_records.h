// The logged weights the feed serves, kept as JSON the main thread grows and the feed reads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kav {

// One logged weight: members in the order they are served.
using WeightRecord = std::vector<std::pair<std::string, std::string>>;

// The weight record list shared with the feed thread. The main thread appends, the feed
// reads. The JSON text grows with every append, in chunks that never change once full, so a
// reader holds the lock only to take the chunk pointers and copy the last, short chunk: the
// main thread never waits for a long copy, let alone for a slow client. The JSON text is all
// the list keeps of a record: it is what the feed serves, and the list grows for the run.
class WeightRecordList {
  public:
    WeightRecordList();

    void append(const WeightRecord& record);
    // Records in the list, the first ("please wait") included.
    std::size_t size() const;
    // The whole list as a JSON array.
    std::string json() const;
    // The same text in parts: the full chunks shared, not copied (they never change), then a
    // copy of the open one with the closing bracket. What an answer hands its writer.
    std::vector<std::shared_ptr<const std::string>> jsonParts() const;

  private:
    static constexpr std::size_t chunkSize = 64 * 1024;

    mutable std::mutex mutex_;
    std::size_t size_ = 1;
    using Chunks = std::vector<std::shared_ptr<const std::string>>;

    // The array without its closing bracket: full chunks, then the open one. The list of full
    // chunks is replaced, not changed, when a chunk fills (every few hundred records); the open
    // chunk only grows within its room, and a reader copies the bytes it was told of outside
    // the lock. So a reader holds the lock for a few pointers, and the appending thread never
    // waits for a copy, an allocation, or a reader that lost its core.
    std::shared_ptr<const Chunks> fullChunks_;
    std::shared_ptr<std::string> open_;
    const char* openData_ = nullptr;
    std::size_t openSize_ = 0;  // the bytes of the open chunk that readers may copy
};

// Appends `text` as a JSON string with every character outside ASCII as a \u escape.
void appendJsonString(std::string& out, std::string_view text);
// Appends a JSON object of text members with ", " and ": " separators.
void appendJsonObject(std::string& out, const WeightRecord& record);

}  // namespace kav
