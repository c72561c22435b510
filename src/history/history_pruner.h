// The history's upkeep on its own thread: old entries deleted, the write-ahead log checkpointed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/tool/extended_values.h"
#include "core/tool/tool_events.h"
#include "core/tool/worker.h"
#include "history/history_connection.h"
#include "history/history_database.h"

namespace kav {

// The history's upkeep on a thread of its own, with its own connection, so the main thread
// never waits for it: deletes entries older than the kept days at start and then once every
// `pruneEvery`, and moves the write-ahead log into the database at start and at most once every
// `checkpointEvery` after entries were written. How many days it keeps is <history><keepdays>,
// read with the settings (HistoryKeeping). It listens for those writes; an idle tool
// leaves it asleep until the next pruning.
inline constexpr std::chrono::milliseconds checkpointEvery{1000};
inline constexpr std::chrono::hours pruneEvery{24};
// Pruning goes a short batch at a time, and pauses after each: a commit of the main thread that
// met a batch waits for that batch only (SQLite's busy wait tries again within 8 ms).
inline constexpr std::chrono::milliseconds pauseBetweenBatches{10};

class HistoryPruner final : public ToolEvents {
  public:
    HistoryPruner(std::shared_ptr<const HistoryPlace> place, int keepdays,
                  std::function<double()> now = {});
    HistoryPruner(const HistoryPruner&) = delete;
    HistoryPruner& operator=(const HistoryPruner&) = delete;
    ~HistoryPruner() override;

    void start();
    void stop();
    // Lines for the debug trace since the last call (what was pruned, what failed).
    std::vector<std::string> takeNotes();
    // Rounds done (a checkpoint each, a pruning now and then), for tests that wait for one.
    std::size_t rounds();

    // Called on the main thread after entries were committed.
    void historyWritten() override;

  private:
    void run();
    // Deletes what is older than the kept days, batch by batch; false when stopped meanwhile.
    bool prune(HistoryConnection& history);
    void note(std::string line);

    std::shared_ptr<const HistoryPlace> place_;
    int keepdays_;
    std::function<double()> now_;
    // The notes and the rounds, read by the main thread.
    std::mutex mutex_;
    std::size_t rounds_ = 0;
    std::vector<std::string> notes_;
    // Its wake: entries were written since the last checkpoint (the start counts as such).
    // Last, so that its thread ends before what the thread uses goes.
    Worker worker_;
};

}  // namespace kav
