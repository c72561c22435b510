// Everything measured in-process against one long history and a short reference, in one run:
// the main thread while logging, without and with a day falling due; the file's size and its
// growth over a day pruned and logged again; the MQTT catch-up. The run's own additions are
// taken out at the end, so a kept history stays as long as it was made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kav::year {

struct ExerciseSettings {
    std::filesystem::path file;
    std::filesystem::path reference;
    std::string broker;
    std::uint64_t events = 1000;
    double intervalMs = 50;
    std::uint64_t catchUpRecords = 170000;
    std::uint64_t catchUpRounds = 3;
};

bool exercise(const ExerciseSettings& settings);

}  // namespace kav::year
