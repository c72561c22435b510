// A setting that could not be used as written, what is taken instead, and the one place such
// problems become lines in the operator log.
#pragma once

#include <string>
#include <vector>

#include "core/tool/operator_log.h"

namespace kav {

struct SettingProblem {
    std::string element;  // where it stands: "loginterval", "feed/port", "mqtt"
    std::string text;     // the value as written
    std::string instead;  // what is taken instead: "0", "8112", "False", "off"
    // The line after "<file>: " as the operator has always read it, and the trace's own line
    // where it says it otherwise (empty: the log's line).
    std::string said;
    std::string traced = {};
};

using SettingProblems = std::vector<SettingProblem>;

// Each problem as "<file>: <said>" in the operator log and in the trace, in their order.
void nameSettingProblems(const OperatorLog& log, const std::string& file,
                         const SettingProblems& problems);

}  // namespace kav
