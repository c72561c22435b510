// The simulator's symbolic link to its pseudo-terminal at a path scripts know.
#pragma once

#include <string>

namespace kav::sim {

// A symbolic link at a fixed path to the pseudo-terminal, so scripts need not parse the device
// name. A link left behind by an earlier run is replaced; anything else at the path is kept.
class DeviceLink {
  public:
    DeviceLink() = default;
    ~DeviceLink() { remove(); }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Throws std::runtime_error when the path is taken by something other than a link.
    void create(const std::string& path, const std::string& target);
    // Removes the link, but only while it still points to our device.
    void remove();

  private:
    std::string path_;
    std::string target_;
};

}  // namespace kav::sim
