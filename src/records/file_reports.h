// The log lines of the records' files: "data saved in", and a failed write as "File-Error".
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "core/tool/operator_log.h"

namespace kav {

// Reports a CSV file that was written: "data saved in" and its path, in the log and the trace.
void reportsaved(const OperatorLog& log, const std::string& path);

// A file that could not be written as the operator's log tells it: the path and the system's
// cause in the order and words of the installed language; any other failure as it is.
std::string filefailuretext(const std::exception& failure);

// Reports a file (CSV or spreadsheet) that could not be written: "File-Error" with the cause and
// the path in the log, so the operator learns why without the debug trace.
void reportfileerror(const OperatorLog& log, const std::runtime_error& failure);

// Hands what a disk job threw to `report` as a runtime error (a FileError keeps its kind).
template <typename Report>
void withFailure(const std::exception_ptr& failure, Report report) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& error) {
        report(error);
    } catch (const std::exception& error) {
        report(std::runtime_error(error.what()));
    }
}

// The same for a job whose failure is reported as "File-Error".
void reportfileerror(const OperatorLog& log, const std::exception_ptr& failure);

}  // namespace kav
