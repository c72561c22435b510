// The cause of a failed open or write as the log names it, for every floor that opens files.
#pragma once

#include <string>

namespace kav {

// The system's text, or the tool's own for a link that is not followed and for a name that is
// no regular file (see openFile).
std::string fileErrorCause(int error);

}  // namespace kav
