// A read-out saved on the disk thread place by place, and the read-outs memory keeps tried again.
#include "records/readout_file.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tool/paths.h"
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

std::vector<std::string> placesFor(const ReadoutPlace& place) {
    const std::string folder = place.settings.get("folder");
    const std::string& working = place.workingdirectory;
    std::vector<std::string> places = {folder};
    if (pathFromUtf8(working).lexically_normal() != pathFromUtf8(folder).lexically_normal()) {
        places.push_back(working);
    }
    return places;
}

void reportSaved(const ReadoutPlace& place, const UnsavedRows& readout,
                 const ReadoutWrite& written) {
    const OperatorLog& log = place.log;
    const std::string path = written.mark->file;
    place.events.readoutSaved(
        {path, readout.rows, readout.rejected.size(), readout.rejected, *written.mark});
    if (readout.suffix.empty()) {
        reportsaved(log, path);
    } else {
        log.log(_("broken data saved in ") + path);
        log.debug("broken data saved in " + path);
    }
    if (!written.rejectedFile.empty()) {
        const std::string& kept = written.rejectedFile;
        const std::size_t count = readout.rejected.size();
        log.log(std::to_string(count) + " " +
                _n("rejected record kept in", "rejected records kept in", count) + " " + kept);
        log.debug(std::to_string(readout.rejected.size()) + " rejected record(s) kept in " + kept);
    } else if (written.rejectedRefusal) {
        reportfileerror(log, *written.rejectedRefusal);
    }
}

void reportKept(const ReadoutPlace& place) {
    const std::string count = std::to_string(unsavedrowcount(place.unsavedrows));
    place.log.log(count + " " + _("dataset(s) not saved yet: kept in memory"));
    place.log.debug(count + " rows kept in memory");
}

// The oldest read-out in memory goes to the disk thread; it leaves the memory once it is on the
// disk, and the next follows.
void saveFirst(const ReadoutPlace& place) {
    place.readoutsaving = true;
    auto result = std::make_shared<ReadoutWrite>();
    place.disk.run([result, readout = place.unsavedrows.front(),
                    places = placesFor(place)] { writeSomewhere(readout, places, *result); },
                   [place, result](std::exception_ptr failure) {
                       place.readoutsaving = false;
                       for (const CsvError& refusal : result->refusals) {
                           reportfileerror(place.log, refusal);
                       }
                       if (failure) {
                           reportfileerror(place.log, failure);
                       }
                       if (!result->mark) {
                           reportKept(place);
                           return;
                       }
                       const UnsavedRows readout = std::move(place.unsavedrows.front());
                       place.unsavedrows.erase(place.unsavedrows.begin());
                       reportSaved(place, readout, *result);
                       saveunsavedrows(place);
                   });
}

}  // namespace

ReadoutPlace readoutPlace(ToolState& state, const OperatorLog& log) {
    return {state.settings,
            state.workingdirectory,
            state.unsavedrows,
            state.readoutsaving,
            state.disk,
            state.events,
            log};
}

void savereadoutrows(const ReadoutPlace& place, UnsavedRows readout) {
    place.unsavedrows.push_back(std::move(readout));
    saveunsavedrows(place);
}

bool saveunsavedrows(const ReadoutPlace& place) {
    if (!place.readoutsaving && !place.unsavedrows.empty()) {
        saveFirst(place);
    }
    return place.unsavedrows.empty();
}

std::size_t unsavedrowcount(const std::vector<UnsavedRows>& unsavedrows) {
    std::size_t count = 0;
    for (const auto& readout : unsavedrows) {
        count += readout.rows.size();
    }
    return count;
}

std::size_t unsavedrowcount(const ToolState& state) {
    return unsavedrowcount(state.unsavedrows);
}

}  // namespace kav
