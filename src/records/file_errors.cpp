#include "records/file_errors.h"

#include <string>

#include "core/tool/tool.h"
#include "settings/catalog.h"

namespace kav {

void reportfileerror(Tool& tool, const CsvError& failure) {
    tool.debug(failure.what());
    tool.log(_("File-Error") + ": " + failure.what());
    tool.debug("File-Error");
}

}  // namespace kav
