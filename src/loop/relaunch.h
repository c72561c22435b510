// Starting the tool afresh in place of the running one (after a change of language).
#pragma once

#include <string>
#include <vector>

namespace kav {

// Replaces the running tool with a fresh run of `program` with the same arguments (argument 0
// included). On POSIX the process image is replaced; on Windows a new process starts and this
// one is to end. Returns only when that failed, with the reason.
std::string relaunch(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace kav
