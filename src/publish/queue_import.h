// An older run's MQTT queue file taken into the history once, then renamed ".imported".
#pragma once

#include <filesystem>
#include <string>

namespace kav {

class HistoryWriter;

inline constexpr const char* mqttQueueFile = "kav-mqtt-queue.txt";

// Takes the messages an older run left in its MQTT queue file into the history, in order, as
// they were (topic and payload), and renames the file "<file>.imported" so it is taken once.
// Returns the operator's line about it, or empty when there was no file to take.
std::string importQueueFile(HistoryWriter& history, const std::filesystem::path& file);

}  // namespace kav
