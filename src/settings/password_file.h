// Reading a password from the file a setting names (<mqtt> and <opcua> alike).
#pragma once

#include <cstddef>
#include <string>

namespace kav {

// What a password file gave: its first line, or why there is none.
struct PasswordRead {
    std::string password;
    std::string problem;  // " is no regular file" and the like, after the element's name
};

// A FIFO or a device would block start-up or never end, and a huge file would be held in
// memory and sent on every retry: only a regular file, opened without blocking, and only as
// much as the protocol can carry (its first line and the line end). `limitOf` names whose
// limit a longer password passes ("MQTT").
PasswordRead readPasswordFile(const std::string& path, std::size_t maxPasswordLength,
                              const std::string& limitOf);

}  // namespace kav
