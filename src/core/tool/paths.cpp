#include "paths.h"

#include <fcntl.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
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

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    // The C runtime's narrow fopen would read the name in the ANSI code page.
    std::wstring wideMode;
    for (const char* c = mode; *c != '\0'; ++c) {
        wideMode += static_cast<wchar_t>(*c);
    }
    return ::_wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::FILE* createFile(const std::filesystem::path& path) {
    // fopen's "x" is not known to every C runtime (MinGW's ignores it): O_EXCL is.
#ifdef _WIN32
    const int descriptor =
        ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = descriptor < 0 ? nullptr : ::_fdopen(descriptor, "wb");
#else
    // Read and write for all, less the umask, as fopen creates files.
    constexpr mode_t everyone = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    const int descriptor = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, everyone);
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
