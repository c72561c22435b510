// A live frame's weight as OPC UA's scales carry it: numbers, the tare mode and the unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/tool/tool_events.h"

namespace kav {

// The live frame's numbers: the display shows the net weight, the tare beside it; gross is
// their sum. Nothing where a text is no number.
struct WeightNumbers {
    double gross = 0;
    double net = 0;
    double tare = 0;
    bool stable = false;
    bool tared = false;
};

std::optional<WeightNumbers> weightNumbers(const LiveWeight& weight);
std::optional<WeightNumbers> weightNumbers(const std::string& weight, const std::string& tare);

// A unit as UNECE's common code (Recommendation 20) numbers it for OPC UA's EUInformation:
// kg "KGM", t "TNE", g "GRM", lb "LBR"; -1 for a unit it has no code for.
std::int32_t uneceUnitId(const std::string& unit);

}  // namespace kav
