// Paths from and to UTF-8 text, and opening only regular files, on Linux and on Windows.
#include "paths.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kav {

std::filesystem::path pathFromUtf8(std::string_view text) {
    // From char8_t the library knows the text is UTF-8 and widens it on Windows.
    std::u8string utf8(text.size(), u8'\0');
    text.copy(reinterpret_cast<char*>(utf8.data()), text.size());
    return std::filesystem::path(utf8);
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

std::string systemSpelling(std::string_view text, PathStyle style) {
    std::string spelled(text);
    if (style == PathStyle::windows) {
        std::replace(spelled.begin(), spelled.end(), '/', '\\');
    }
    return spelled;
}

namespace {

#ifdef _WIN32

// A reparse point (a symbolic link, a junction) is refused before it is opened, a directory
// too; a name that is not there yet is the caller's to create.
bool refusedByName(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        errno = ELOOP;
        return true;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return true;
    }
    return false;
}

// What was opened is a file on a disk, not a device ("NUL", "COM1") or a pipe.
std::FILE* onlyDiskFile(std::FILE* file) {
    if (file == nullptr) {
        return nullptr;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        errno = notRegularFile;
        return nullptr;
    }
    return file;
}

#else

// The flags of open() for a mode of fopen; -1 for a mode it does not know.
int flagsOf(std::string_view mode) {
    const bool update = mode.find('+') != std::string_view::npos;
    switch (mode.empty() ? '\0' : mode.front()) {
        case 'r':
            return update ? O_RDWR : O_RDONLY;
        case 'w':
            return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        case 'a':
            return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        default:
            return -1;
    }
}

// Keeps the descriptor only when it is a regular file, and makes its reads and writes wait
// again as a file's do; -1 with errno set otherwise (the descriptor is closed).
int onlyRegularFile(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errno = S_ISDIR(status.st_mode) ? EISDIR : notRegularFile;
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags == -1 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// The stream of a descriptor; on a failure the descriptor is closed and errno kept.
std::FILE* streamOf(int descriptor, const char* mode) {
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

// Read and write for all, less the umask, as fopen creates files.
constexpr mode_t everyone = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

#endif

}  // namespace

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    if (refusedByName(path)) {
        return nullptr;
    }
    // The C runtime's narrow fopen would read the name in the ANSI code page.
    std::wstring wideMode;
    for (const char* c = mode; *c != '\0'; ++c) {
        wideMode += static_cast<wchar_t>(*c);
    }
    return onlyDiskFile(::_wfopen(path.c_str(), wideMode.c_str()));
#else
    const int flags = flagsOf(mode);
    if (flags == -1) {
        errno = EINVAL;
        return nullptr;
    }
    // Never through a link; a FIFO or a device answers at once instead of waiting for the
    // other end, and is then refused.
    const int descriptor =
        ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, everyone);
    if (descriptor < 0) {
        return nullptr;
    }
    return streamOf(onlyRegularFile(descriptor), mode);
#endif
}

std::FILE* createFile(const std::filesystem::path& path) {
    // fopen's "x" is not known to every C runtime (MinGW's ignores it): O_EXCL is. O_EXCL
    // never follows a link either: a link in the name's place is a taken name.
#ifdef _WIN32
    const int descriptor =
        ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = descriptor < 0 ? nullptr : ::_fdopen(descriptor, "wb");
#else
    const int descriptor =
        ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, everyone);
    std::FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
#endif
    if (descriptor >= 0 && file == nullptr) {
        // The name was free and is freed again: nothing was written into it.
        const int error = errno;
#ifdef _WIN32
        ::_close(descriptor);
#else
        ::close(descriptor);
#endif
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        errno = error;
    }
    return file;
}

}  // namespace kav
