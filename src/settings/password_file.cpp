// A password read from its file: a regular file only, its first line only, never blocking.
#include "settings/password_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/tool/paths.h"

namespace kav {

PasswordRead readPasswordFile(const std::string& path, std::size_t maxPasswordLength,
                              const std::string& limitOf) {
    std::string head(maxPasswordLength + 2, '\0');
    std::size_t length = 0;
#ifdef _WIN32
    std::error_code error;
    if (!std::filesystem::is_regular_file(pathFromUtf8(path), error)) {
        return {{}, error ? " cannot be read" : " is no regular file"};
    }
    std::ifstream file(pathFromUtf8(path), std::ios::binary);
    if (!file) {
        return {{}, " cannot be read"};
    }
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (file.bad()) {
        return {{}, " cannot be read"};
    }
    length = static_cast<std::size_t>(file.gcount());
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {{}, " cannot be read"};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {{}, " is no regular file"};
    }
    while (length < head.size()) {
        const ssize_t count = ::read(fd, head.data() + length, head.size() - length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return {{}, " cannot be read"};
        }
        if (count == 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    ::close(fd);
#endif
    head.resize(length);
    std::string line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.size() > maxPasswordLength) {
        return {{},
                " holds a password longer than " + std::to_string(maxPasswordLength) + " bytes (" +
                    limitOf + "'s limit)"};
    }
    return {std::move(line), {}};
}

}  // namespace kav
