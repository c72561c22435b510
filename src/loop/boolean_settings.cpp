// The yes/no settings' problems into the log.
#include "loop/boolean_settings.h"

#include "settings/setting_problem.h"

namespace kav {

void reportbooleansettings(const OperatorLog& log, const std::string& file,
                           const ChoiceValues& choices) {
    nameSettingProblems(log, file, choices.problems);
}

}  // namespace kav
