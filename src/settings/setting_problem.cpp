// Setting problems into the operator log and the trace.
#include "settings/setting_problem.h"

namespace kav {

void nameSettingProblems(const OperatorLog& log, const std::string& file,
                         const SettingProblems& problems) {
    for (const SettingProblem& problem : problems) {
        const std::string line = file + ": " + problem.said;
        if (problem.traced.empty()) {
            log.log(line);
            log.debug(line);
        } else {
            log.debug(problem.traced);
            log.log(line);
        }
    }
}

}  // namespace kav
