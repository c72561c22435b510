#include "journal.h"

#include "core/tool/tool.h"

namespace kav {

// The journal is not part of this build yet; the operator is told so.

void action_print(Tool& tool) { tool.log("Print: not available in this version"); }

void action_add(Tool& tool) { tool.log("Add: not available in this version"); }

void action_total(Tool& tool) { tool.log("Total: not available in this version"); }

}  // namespace kav
