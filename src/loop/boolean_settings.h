// The yes/no settings' problems, named when the loop starts.
#pragma once

#include <string>

#include "core/tool/extended_values.h"
#include "core/tool/operator_log.h"
#include "settings/extended_values_read.h"

namespace kav {

// A text of a yes/no setting (booleanBasicSettings, booleanExtendedSettings) that is neither
// True nor False counts as False; one line in the operator log and the trace names each such
// text, as read at load.
void reportbooleansettings(const OperatorLog& log, const std::string& file,
                           const ChoiceValues& choices);

}  // namespace kav
