#pragma once

#include <stdexcept>
#include <string>

namespace kav {

struct Tool;

// Reports a CSV file that was written: "data saved in" and its path, in the log and the trace.
void reportsaved(Tool& tool, const std::string& path);

// A file that could not be written as the operator's log tells it: the path and the system's
// cause in the order and words of the installed language; any other failure as it is.
std::string filefailuretext(const std::exception& failure);

// Reports a file (CSV or spreadsheet) that could not be written: "File-Error" with the cause and
// the path in the log, so the operator learns why without the debug trace.
void reportfileerror(Tool& tool, const std::runtime_error& failure);

}  // namespace kav
