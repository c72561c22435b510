// A file that could not be written, with the system's cause and the path kept apart.
#pragma once

#include <stdexcept>
#include <string>

namespace kav {

// Its text is the cause and the path, "No space left on device: /data/KAV.csv"; the operator's
// log frames both in its own language, keeping the system's words for the cause.
class FileError : public std::runtime_error {
  public:
    FileError(const std::string& cause, const std::string& path)
        : std::runtime_error(cause + ": " + path), cause_(cause), path_(path) {}

    const std::string& cause() const { return cause_; }
    const std::string& path() const { return path_; }

  private:
    std::string cause_;
    std::string path_;
};

}  // namespace kav
