// The feed's requests against one history: pages at its oldest, middle and newest id, an hour
// and a day of records in its middle, and where an event stream resumes a million ids back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kav::year {

inline constexpr std::uint64_t resumeBack = 1000000;

// "name target" lines: the GET targets, then "resume <id>" for the event stream.
std::string feedTargets(const std::filesystem::path& file);

// The lines of a targets file as (name, target).
std::vector<std::pair<std::string, std::string>> readTargets(const std::filesystem::path& file);

}  // namespace kav::year
