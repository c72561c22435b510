// The old queue file's messages as history entries, in order, before the file is renamed.
#include "publish/queue_import.h"

#include <limits>
#include <system_error>

#include "core/tool/clock.h"
#include "core/tool/paths.h"
#include "history/history_writer.h"
#include "publish/message_queue.h"

namespace kav {

std::string importQueueFile(HistoryWriter& history, const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return {};
    }
    const std::string name = utf8FromPath(file);
    const double now = SystemClock().now();
    std::vector<HistoryEntry> entries;
    {
        MessageQueue queue(file, std::numeric_limits<std::size_t>::max());
        if (std::string problem = queue.takeProblem(); !problem.empty()) {
            return problem;
        }
        entries.reserve(queue.size());
        for (std::size_t i = 0; i < queue.size(); ++i) {
            entries.push_back(
                {EntryKind::queued, now, queue.at(i).payload, queue.at(i).topic, {}, {}});
        }
    }
    // Renamed only once the history holds them: a run that cannot write it leaves the file
    // whole for the next start, and the history keeps none of them to write later.
    if (!history.append(std::move(entries))) {
        return name + ": the history does not take its messages yet";
    }
    std::filesystem::path imported = file;
    imported += ".imported";
    std::filesystem::rename(file, imported, error);
    if (error) {
        return name + ": imported into the history, but not renamed: " + error.message();
    }
    return name + ": imported into the history, renamed " + utf8FromPath(imported);
}

}  // namespace kav
