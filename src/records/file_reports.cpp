// The saved and failed files' log lines, the cause placed as the operator's language wants it.
#include "records/file_reports.h"

#include <string_view>
#include <utility>

#include "core/tool/file_error.h"
#include "settings/catalog.h"

namespace kav {

void reportsaved(const OperatorLog& log, const std::string& path) {
    log.log(_("data saved in") + " " + path);
    log.debug("data saved in " + path);
}

std::string filefailuretext(const std::exception& failure) {
    const auto* fileError = dynamic_cast<const FileError*>(&failure);
    if (fileError == nullptr) {
        return failure.what();
    }
    // The catalog orders the two as its language wants them ("{file} kann nicht geschrieben
    // werden: {cause}"); the cause stays the system's own words.
    std::string text = _("{cause}: {file}");
    for (const auto& [mark, value] :
         {std::pair<std::string_view, const std::string&>{"{cause}", fileError->cause()},
          {"{file}", fileError->path()}}) {
        if (const auto at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

void reportfileerror(const OperatorLog& log, const std::runtime_error& failure) {
    log.debug(failure.what());
    log.log(_("File-Error") + ": " + filefailuretext(failure));
    log.debug("File-Error");
}

void reportfileerror(const OperatorLog& log, const std::exception_ptr& failure) {
    withFailure(failure, [&log](const std::runtime_error& error) { reportfileerror(log, error); });
}

}  // namespace kav
