// `kav-setup --headless`: the tool as a service, without a window, its log on standard output.
#pragma once

#include <string>
#include <vector>

namespace kav {

// `kav-setup --headless`: the engine, datalogger, journal keys, feed and MQTT of the settings
// in the working directory, without a window or a display; the operator's log on standard
// output. Ends on SIGTERM or SIGINT as Exit does; the exit code.
int runHeadless(const std::vector<std::string>& arguments, const std::string& contact);

}  // namespace kav
