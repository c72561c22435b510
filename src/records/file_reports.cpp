#include "records/file_reports.h"

#include "core/tool/tool.h"
#include "settings/catalog.h"

namespace kav {

void reportsaved(Tool& tool, const std::string& path) {
    tool.log(_("data saved in") + " " + path);
    tool.debug("data saved in " + path);
}

void reportfileerror(Tool& tool, const std::runtime_error& failure) {
    tool.debug(failure.what());
    tool.log(_("File-Error") + ": " + failure.what());
    tool.debug("File-Error");
}

}  // namespace kav
