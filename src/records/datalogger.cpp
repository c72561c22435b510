#include "datalogger.h"

#include "core/tool/tool.h"

namespace kav {

// The datalogger is not part of this build yet; the operator is told so.

void open_datalogger_settings(Tool& tool) {
    tool.log("Datalogger: not available in this version");
}

void dataloggerstep(Tool&, const std::string&, const std::string&) {}

}  // namespace kav
