// The one place a setting problem becomes lines in the operator log.
#pragma once

#include <string>

#include "core/tool/operator_log.h"
#include "core/tool/setting_problem.h"

namespace kav {

// Each problem as "<file>: <said>" in the operator log and in the trace, in their order.
void nameSettingProblems(const OperatorLog& log, const std::string& file,
                         const SettingProblems& problems);

}  // namespace kav
