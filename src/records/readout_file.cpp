#include "records/readout_file.h"

#include <filesystem>
#include <optional>
#include <string>

#include "core/tool/paths.h"
#include "core/tool/tool.h"
#include "records/csv_file.h"
#include "records/file_reports.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// The chosen folder first; the working directory when it is another place.
std::optional<FileMark> saveSomewhere(Tool& tool, const UnsavedRows& readout) {
    const std::string folder = tool.state.settings.get("folder");
    const std::string& working = tool.state.workingdirectory;
    std::vector<std::string> places = {folder};
    if (pathFromUtf8(working).lexically_normal() != pathFromUtf8(folder).lexically_normal()) {
        places.push_back(working);
    }
    for (const auto& place : places) {
        try {
            return saveRows(place, readout.stamp, readout.suffix, readout.rows);
        } catch (const CsvError& failure) {
            reportfileerror(tool, failure);
        }
    }
    return std::nullopt;
}

// The scale's lines that were no record go beside the file as they came: the delete that may
// follow erases the only other copy of what may be a damaged real weighing.
void saveRejected(Tool& tool, const UnsavedRows& readout, const std::string& path) {
    if (readout.rejected.empty()) {
        return;
    }
    try {
        const std::string kept = saveLinesBeside(path, "-rejected", readout.rejected);
        tool.log(std::to_string(readout.rejected.size()) + " " + _("rejected record(s) kept in") +
                 " " + kept);
        tool.debug(std::to_string(readout.rejected.size()) + " rejected record(s) kept in " + kept);
    } catch (const CsvError& failure) {
        reportfileerror(tool, failure);
    }
}

void reportSaved(Tool& tool, const UnsavedRows& readout, FileMark mark) {
    const std::string path = mark.file;
    tool.state.events.readoutSaved(
        {path, readout.rows, readout.rejected.size(), readout.rejected, std::move(mark)});
    if (readout.suffix.empty()) {
        reportsaved(tool, path);
    } else {
        tool.log(_("broken data saved in ") + path);
        tool.debug("broken data saved in " + path);
    }
    saveRejected(tool, readout, path);
}

void reportKept(Tool& tool) {
    const std::string count = std::to_string(unsavedrowcount(tool.state));
    tool.log(count + " " + _("dataset(s) not saved yet: kept in memory"));
    tool.debug(count + " rows kept in memory");
}

}  // namespace

void savereadoutrows(Tool& tool, UnsavedRows readout) {
    if (auto mark = saveSomewhere(tool, readout)) {
        reportSaved(tool, readout, std::move(*mark));
        return;
    }
    tool.state.unsavedrows.push_back(std::move(readout));
    reportKept(tool);
}

bool saveunsavedrows(Tool& tool) {
    auto& unsaved = tool.state.unsavedrows;
    while (!unsaved.empty()) {
        auto mark = saveSomewhere(tool, unsaved.front());
        if (!mark) {
            reportKept(tool);
            return false;
        }
        reportSaved(tool, unsaved.front(), std::move(*mark));
        unsaved.erase(unsaved.begin());
    }
    return true;
}

std::size_t unsavedrowcount(const ToolState& state) {
    std::size_t count = 0;
    for (const auto& readout : state.unsavedrows) {
        count += readout.rows.size();
    }
    return count;
}

}  // namespace kav
