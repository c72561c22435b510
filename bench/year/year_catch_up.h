// The MQTT catch-up after a broker was away: records piled up in the history, then the
// publisher sends them all; beside a bare Paho client sending the same payloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kav::year {

struct CatchUpFigures {
    std::uint64_t records = 0;
    // Records a second from the publisher's connect to the subscriber's last record.
    double toolRate = 0;
    // From the publisher's start to its connect, and the same for the bare client (the client
    // library's own handshake, the same for both).
    double toolConnectMs = 0;
    double referenceConnectMs = 0;
    // By (history, id): every piled-up record once, and nothing else.
    std::uint64_t arrived = 0;
    std::uint64_t missing = 0;
    std::uint64_t doubled = 0;
    std::uint64_t foreign = 0;
    // A bare Paho client, QoS 1, the same window, from its first send to the last arrival.
    double referenceRate = 0;
    // The range of ids the records were given.
    std::uint64_t firstId = 0;
    std::uint64_t lastId = 0;
};

CatchUpFigures catchUpAfterBrokerAway(const std::filesystem::path& file, const std::string& broker,
                                      std::uint64_t records);

}  // namespace kav::year
