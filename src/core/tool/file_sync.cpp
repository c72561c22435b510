// Syncs of files and folders on Linux and Windows, and the refused or slow syncs tests ask for.
#include "core/tool/file_sync.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kav {

namespace {

std::atomic<int> refusals{0};
std::atomic<int> refusal{EIO};
std::atomic<double> slowness{0};
std::atomic<bool> skipped{false};

// A sync the tests asked to fail: false with errno set. A slow one first takes its time.
bool refused() {
    if (const double seconds = slowness.load(); seconds > 0 && !skipped) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    int left = refusals.load();
    while (left > 0) {
        if (refusals.compare_exchange_weak(left, left - 1)) {
            errno = refusal.load();
            return true;
        }
    }
    return false;
}

#ifdef _WIN32
// Windows' own error as the closest errno, so every caller reports one way.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}
#endif

// What the tests and benchmarks asked of a sync: refused (false, errno set), skipped (true), or
// nothing, and the real sync follows.
std::optional<bool> simulated() {
    if (refused()) {
        return false;
    }
    if (skipped) {
        return true;
    }
    return std::nullopt;
}

#ifndef _WIN32
// fsync through a descriptor of its own (read-only is enough, and never changes the times);
// false with errno set.
bool syncOpened(const std::filesystem::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (descriptor < 0) {
        return false;
    }
    bool synced = ::fsync(descriptor) == 0;
    // Some file systems (a network share) take no sync of a folder: their names are the
    // server's to keep.
    if (!synced && (flags & O_DIRECTORY) != 0 && (errno == EINVAL || errno == ENOTSUP)) {
        synced = true;
    }
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}
#endif

}  // namespace

void refuseSyncs(int count, int error) {
    refusal = error;
    refusals = count;
}

void slowSyncs(double seconds) {
    slowness = seconds;
}

void skipSyncs(bool skip) {
    skipped = skip;
}

bool syncStream(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
    if (const auto done = simulated()) {
        return *done;
    }
#ifdef _WIN32
    return ::_commit(::_fileno(file)) == 0;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

bool syncPath(const std::filesystem::path& file) {
    if (const auto done = simulated()) {
        return *done;
    }
#ifdef _WIN32
    // FlushFileBuffers needs a handle that may write.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(::GetLastError());
        return false;
    }
    const bool flushed = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!flushed) {
        errno = errnoOf(error);
    }
    return flushed;
#else
    return syncOpened(file, 0);
#endif
}

bool syncFolder(const std::filesystem::path& folder) {
    if (const auto done = simulated()) {
        return *done;
    }
#ifdef _WIN32
    (void)folder;
    return true;
#else
    return syncOpened(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
#endif
}

namespace {

// Renames, the new name on the disk when this returns; false with errno set. Windows writes the
// rename through (replacing a file there only with `replace`); elsewhere the folder is synced.
bool moveDurably(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
#ifdef _WIN32
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(from.c_str(), to.c_str(), flags) == 0) {
        errno = errnoOf(::GetLastError());
        return false;
    }
    return true;
#else
    (void)replace;
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) {
        errno = error.value();
        return false;
    }
    return syncFolder(to.parent_path());
#endif
}

}  // namespace

bool renameDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    return moveDurably(from, to, true);
}

bool takeNameDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    return moveDurably(from, to, false);
#else
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (!error) {
        // Until the folder is synced, a power cut may leave the new name out: the partial one
        // stays until then, and a crash between leaves two names of one whole file, which the
        // next start tells apart by the link count.
        if (!syncFolder(to.parent_path())) {
            const int cause = errno;
            std::filesystem::remove(to, error);
            errno = cause;
            return false;
        }
        std::filesystem::remove(from, error);
        return true;
    }
    if (error == std::errc::file_exists) {
        errno = EEXIST;
        return false;
    }
    if (std::filesystem::exists(to, error)) {
        errno = EEXIST;
        return false;
    }
    return moveDurably(from, to, false);
#endif
}

}  // namespace kav
