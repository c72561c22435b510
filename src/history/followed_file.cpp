// Opens and reads the files the history follows, as regular files only, and tells them apart by
// their identity.
#include "history/followed_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/tool/paths.h"

#ifdef _WIN32
// std::min, not the macro windows.h would define.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

namespace kav {

namespace {

bool seekTo(std::FILE* file, std::uint64_t at) {
#ifdef _WIN32
    return ::_fseeki64(file, static_cast<__int64>(at), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

}  // namespace

std::optional<FollowedIdentity> followedIdentity(const std::filesystem::path& path,
                                                 bool followLink) {
#ifdef _WIN32
    // A handle that reads nothing: enough to ask for the volume and the file's index.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLink) {
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return FollowedIdentity{information.dwVolumeSerialNumber,
                            static_cast<unsigned long long>(information.nFileIndexHigh) << 32 |
                                information.nFileIndexLow};
#else
    struct stat status {};
    if ((followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
        return std::nullopt;
    }
    return FollowedIdentity{static_cast<unsigned long long>(status.st_dev),
                            static_cast<unsigned long long>(status.st_ino)};
#endif
}

std::optional<FollowedFile> FollowedFile::open(const std::filesystem::path& path) {
#ifndef _WIN32
    // A link or a FIFO is refused before it is opened, so a FIFO nobody writes cannot hold the
    // catch-up; what is opened is looked at again below, since the name may change meanwhile.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(named.st_mode)) {
        // As openFile says it: a link not followed, a folder, anything else no regular file.
        errno = S_ISLNK(named.st_mode) ? ELOOP : S_ISDIR(named.st_mode) ? EISDIR : ENXIO;
        return std::nullopt;
    }
#endif
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    // openFile keeps only a regular file: what is asked here is its size.
#ifdef _WIN32
    struct _stat64 status {};
    const bool known = ::_fstat64(::_fileno(file), &status) == 0;
#else
    struct stat status {};
    const bool known = ::fstat(::fileno(file), &status) == 0;
#endif
    if (!known) {
        const int error = errno;
        std::fclose(file);
        errno = error;
        return std::nullopt;
    }
    return FollowedFile(file, static_cast<std::uint64_t>(status.st_size));
}

std::size_t FollowedFile::readAt(std::uint64_t from, char* buffer, std::size_t count) {
    if (!seekTo(file_.get(), from)) {
        return 0;
    }
    return std::fread(buffer, 1, count, file_.get());
}

std::string FollowedFile::bytesAt(std::uint64_t from, std::uint64_t count) {
    std::string bytes(static_cast<std::size_t>(std::min(count, size_ > from ? size_ - from : 0)),
                      '\0');
    bytes.resize(readAt(from, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<TailRow> tailRows(FollowedFile& file, std::uint64_t from, std::uint64_t to) {
    constexpr std::size_t piece = 64 * 1024;
    std::vector<TailRow> rows;
    std::string buffer(piece, '\0');
    TailRow row;
    row.start = from;
    for (std::uint64_t at = from; at < to;) {
        const std::size_t got = file.readAt(
            at, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece, to - at)));
        if (got == 0) {
            break;
        }
        std::size_t start = 0;
        while (start < got) {
            const char* begin = buffer.data() + start;
            const auto* lineEnd = static_cast<const char*>(std::memchr(begin, '\n', got - start));
            const std::size_t length =
                lineEnd == nullptr ? got - start : static_cast<std::size_t>(lineEnd - begin) + 1;
            if (!row.tooLong) {
                if (row.text.size() + length > followedRowLimit) {
                    row.tooLong = true;
                    row.text.clear();
                    row.text.shrink_to_fit();
                } else {
                    row.text.append(begin, length);
                }
            }
            start += length;
            if (lineEnd != nullptr) {
                row.end = at + start;
                rows.push_back(std::move(row));
                row = TailRow{};
                row.start = at + start;
            }
        }
        at += got;
    }
    return rows;
}

}  // namespace kav
