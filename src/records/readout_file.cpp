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
std::optional<std::string> saveSomewhere(Tool& tool, const UnsavedRows& readout) {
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

void reportSaved(Tool& tool, const UnsavedRows& readout, const std::string& path) {
    tool.state.events.readoutSaved({path, readout.rows, readout.trash});
    if (readout.suffix.empty()) {
        reportsaved(tool, path);
    } else {
        tool.log(_("broken data saved in ") + path);
        tool.debug("broken data saved in " + path);
    }
}

void reportKept(Tool& tool) {
    const std::string count = std::to_string(unsavedrowcount(tool.state));
    tool.log(count + " " + _("dataset(s) not saved yet: kept in memory"));
    tool.debug(count + " rows kept in memory");
}

}  // namespace

void savereadoutrows(Tool& tool, UnsavedRows readout) {
    if (const auto path = saveSomewhere(tool, readout)) {
        reportSaved(tool, readout, *path);
        return;
    }
    tool.state.unsavedrows.push_back(std::move(readout));
    reportKept(tool);
}

bool saveunsavedrows(Tool& tool) {
    auto& unsaved = tool.state.unsavedrows;
    while (!unsaved.empty()) {
        const auto path = saveSomewhere(tool, unsaved.front());
        if (!path) {
            reportKept(tool);
            return false;
        }
        reportSaved(tool, unsaved.front(), *path);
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
