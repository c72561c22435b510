// A setting that could not be used as written and what is taken instead: plain data, so that
// the typed settings of the state record can carry their problems until they are named.
#pragma once

#include <string>
#include <vector>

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

}  // namespace kav
