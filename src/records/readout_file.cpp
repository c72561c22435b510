#include "records/readout_file.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tool/paths.h"
#include "core/tool/tool.h"
#include "records/csv_file.h"
#include "records/file_reports.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// What the disk thread did with one read-out: where it went, why a place would not take it, and
// the lines kept beside it.
struct ReadoutWrite {
    std::optional<FileMark> mark;
    std::vector<CsvError> refusals;
    std::string rejectedFile;
    std::optional<CsvError> rejectedRefusal;
};

// The chosen folder first; the working directory when it is another place. The scale's lines
// that were no record go beside the file as they came: the delete that may follow erases the
// only other copy of what may be a damaged real weighing. Runs on the disk thread.
void writeSomewhere(const UnsavedRows& readout, const std::vector<std::string>& places,
                    ReadoutWrite& result) {
    for (const auto& place : places) {
        try {
            result.mark = saveRows(place, readout.stamp, readout.suffix, readout.rows);
            break;
        } catch (const CsvError& failure) {
            result.refusals.push_back(failure);
        }
    }
    if (!result.mark || readout.rejected.empty()) {
        return;
    }
    try {
        result.rejectedFile = saveLinesBeside(result.mark->file, "-rejected", readout.rejected);
    } catch (const CsvError& failure) {
        result.rejectedRefusal = failure;
    }
}

std::vector<std::string> placesFor(const ToolState& state) {
    const std::string folder = state.settings.get("folder");
    const std::string& working = state.workingdirectory;
    std::vector<std::string> places = {folder};
    if (pathFromUtf8(working).lexically_normal() != pathFromUtf8(folder).lexically_normal()) {
        places.push_back(working);
    }
    return places;
}

void reportSaved(Tool& tool, const UnsavedRows& readout, const ReadoutWrite& written) {
    const std::string path = written.mark->file;
    tool.state.events.readoutSaved(
        {path, readout.rows, readout.rejected.size(), readout.rejected, *written.mark});
    if (readout.suffix.empty()) {
        reportsaved(tool, path);
    } else {
        tool.log(_("broken data saved in ") + path);
        tool.debug("broken data saved in " + path);
    }
    if (!written.rejectedFile.empty()) {
        const std::string& kept = written.rejectedFile;
        tool.log(std::to_string(readout.rejected.size()) + " " + _("rejected record(s) kept in") +
                 " " + kept);
        tool.debug(std::to_string(readout.rejected.size()) + " rejected record(s) kept in " + kept);
    } else if (written.rejectedRefusal) {
        reportfileerror(tool, *written.rejectedRefusal);
    }
}

void reportKept(Tool& tool) {
    const std::string count = std::to_string(unsavedrowcount(tool.state));
    tool.log(count + " " + _("dataset(s) not saved yet: kept in memory"));
    tool.debug(count + " rows kept in memory");
}

// The oldest read-out in memory goes to the disk thread; it leaves the memory once it is on the
// disk, and the next follows.
void saveFirst(Tool& tool) {
    ToolState& state = tool.state;
    state.readoutsaving = true;
    auto result = std::make_shared<ReadoutWrite>();
    state.disk.run([result, readout = state.unsavedrows.front(),
                    places = placesFor(state)] { writeSomewhere(readout, places, *result); },
                   [&tool, result](std::exception_ptr failure) {
                       ToolState& state = tool.state;
                       state.readoutsaving = false;
                       for (const CsvError& refusal : result->refusals) {
                           reportfileerror(tool, refusal);
                       }
                       if (failure) {
                           reportfileerror(tool, failure);
                       }
                       if (!result->mark) {
                           reportKept(tool);
                           return;
                       }
                       const UnsavedRows readout = std::move(state.unsavedrows.front());
                       state.unsavedrows.erase(state.unsavedrows.begin());
                       reportSaved(tool, readout, *result);
                       saveunsavedrows(tool);
                   });
}

}  // namespace

void savereadoutrows(Tool& tool, UnsavedRows readout) {
    tool.state.unsavedrows.push_back(std::move(readout));
    saveunsavedrows(tool);
}

bool saveunsavedrows(Tool& tool) {
    ToolState& state = tool.state;
    if (!state.readoutsaving && !state.unsavedrows.empty()) {
        saveFirst(tool);
    }
    return state.unsavedrows.empty();
}

std::size_t unsavedrowcount(const ToolState& state) {
    std::size_t count = 0;
    for (const auto& readout : state.unsavedrows) {
        count += readout.rows.size();
    }
    return count;
}

}  // namespace kav
