// The feed's answers from a long history beside a short one: two running tools asked the same
// questions in turns, each answer timed from the connect to its last byte.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kav::year {

// Asks each target of the two files `requests` times (the two tools taking turns) and prints
// p50, p99 and the maximum of each; the event stream resumes and is timed to its first record
// and to `resumeEvents` records. False when an answer failed.
bool feedFigures(int historyPort, const std::filesystem::path& historyTargets, int referencePort,
                 const std::filesystem::path& referenceTargets, std::uint64_t requests,
                 std::uint64_t resumeEvents);

}  // namespace kav::year
