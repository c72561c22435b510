#include "language.h"

#include "core/tool/tool.h"

namespace kav {

// Only English texts exist in this build, so there is nothing to switch to yet.
void switchlanguage(Tool& tool, const std::string& language, const std::string&) {
    tool.log("Language " + language + ": not available in this version");
}

}  // namespace kav
