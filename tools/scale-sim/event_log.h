// The simulator's event lines on stderr, which tests and the demo read.
#pragma once

#include <string_view>

namespace kav::sim {

// One "sim: ..." line on stderr: what the scale received or was told to do. Tests and the demo
// read these lines, so each event is exactly one line.
void report(std::string_view event);

}  // namespace kav::sim
