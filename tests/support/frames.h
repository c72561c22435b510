#pragma once

#include <string>

namespace kav::testing {

// A live frame of 27 characters (without ETX) from its fields.
std::string liveFrame(char decimals = '0', const std::string& weight = "   250", char tareFlag = ' ',
                      char stability = '1', const std::string& scale = "01",
                      const std::string& tare = "     0");

// A frame as it comes down the line: its characters and ETX.
inline std::string onLine(const std::string& frame) { return frame + '\x03'; }

}  // namespace kav::testing
