// Writing one "sim: ..." line per event.
#include "event_log.h"

#include <cstdio>
#include <string>

namespace kav::sim {

void report(std::string_view event) {
    const std::string line = "sim: " + std::string(event) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace kav::sim
