// The files the history follows, read as the tool's own regular files: opened without following
// a link or waiting on a FIFO, read in bounded pieces, and told apart by what they are (device and
// inode, volume and file index) rather than by how a path spells them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kav {

// Which file a path names; equal for ".", a relative, an absolute spelling and one through a link
// to its folder.
struct FollowedIdentity {
    unsigned long long device = 0;
    unsigned long long index = 0;
    auto operator<=>(const FollowedIdentity&) const = default;
};

// The identity of the file a path names, not following a link in its last part (`followLink`
// for a folder, which may be a link the operator chose); nothing when nothing is there.
std::optional<FollowedIdentity> followedIdentity(const std::filesystem::path& path,
                                                 bool followLink = false);

// A followed file open for reading.
class FollowedFile {
  public:
    // Only a regular file: a link, a FIFO, a device or a folder is refused at once, as is a
    // file that is not there; nothing then, with errno saying why.
    static std::optional<FollowedFile> open(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    // Up to `count` bytes from byte `from` on; fewer at the file's end.
    std::string bytesAt(std::uint64_t from, std::uint64_t count);
    // Reads up to `count` bytes into `buffer` from byte `from` on; how many it got.
    std::size_t readAt(std::uint64_t from, char* buffer, std::size_t count);

  private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    FollowedFile(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
    std::unique_ptr<std::FILE, Close> file_;
    std::uint64_t size_ = 0;
};

// No row the tool writes comes near this; a longer one is no row of its own.
inline constexpr std::size_t followedRowLimit = 4096;

// One whole row of a followed file: where it begins and ends, and its bytes, or none for a row
// longer than `followedRowLimit`.
struct TailRow {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
    bool tooLong = false;
};

// The whole rows of the file from byte `from` to `to`, read a piece at a time, so a row of
// megabytes never is in memory at once; a row with no line end yet (a crash cut it, or a writer
// is at it) is left out.
std::vector<TailRow> tailRows(FollowedFile& file, std::uint64_t from, std::uint64_t to);

}  // namespace kav
