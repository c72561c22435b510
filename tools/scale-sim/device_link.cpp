// Creating and removing the link to the pseudo-terminal, never touching anything else there.
#include "device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kav::sim {

void DeviceLink::create(const std::string& path, const std::string& target) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        throw std::runtime_error(path + " exists and is not a symbolic link");
    }
    // A fresh link under a temporary name, renamed over the old one: the path is never missing.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot link " + path + " to " + target + ": " + reason);
    }
    path_ = path;
    target_ = target;
}

void DeviceLink::remove() {
    if (path_.empty()) {
        return;
    }
    char pointsTo[4096];
    const ssize_t length = ::readlink(path_.c_str(), pointsTo, sizeof pointsTo);
    if (length > 0 && std::string(pointsTo, static_cast<std::size_t>(length)) == target_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

}  // namespace kav::sim
