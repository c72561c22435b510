// The cause of a failed open or write in the operator's words, else the system's own text.
#include "settings/file_error_cause.h"

#include <cerrno>
#include <cstring>

#include "core/tool/paths.h"
#include "settings/catalog.h"

namespace kav {

std::string fileErrorCause(int error) {
    if (error == ELOOP) {
        return _("a symbolic link, not followed");
    }
    if (error == notRegularFile) {
        return _("not a regular file");
    }
    return std::strerror(error);
}

}  // namespace kav
