// The pruner's thread: checkpoints after writes, old entries deleted in short batches with pauses.
#include "history/history_pruner.h"

#include <utility>

#include "core/tool/clock.h"
#include "history/history_connection.h"

namespace kav {

HistoryPruner::HistoryPruner(std::shared_ptr<const HistoryPlace> place, int keepdays,
                             std::function<double()> now)
    : place_(std::move(place)),
      keepdays_(keepdays),
      now_(now ? std::move(now) : [] { return SystemClock().now(); }) {
    worker_.wake();
}

HistoryPruner::~HistoryPruner() {
    stop();
}

void HistoryPruner::start() {
    worker_.start([this] { run(); });
}

void HistoryPruner::stop() {
    worker_.stop();
}

std::vector<std::string> HistoryPruner::takeNotes() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
}

std::size_t HistoryPruner::rounds() {
    const std::lock_guard lock(mutex_);
    return rounds_;
}

// Takes the mutex itself, so it must not be called with the lock held.
void HistoryPruner::note(std::string line) {
    const std::lock_guard lock(mutex_);
    notes_.push_back(std::move(line));
}

void HistoryPruner::historyWritten() {
    worker_.wake();
}

bool HistoryPruner::prune(HistoryConnection& history) {
    const double before = now_() - keepdays_ * 86400.0;
    std::size_t total = 0;
    auto lastCheckpoint = std::chrono::steady_clock::now();
    while (true) {
        const auto pruned = history.prune(before);
        if (!pruned) {
            note("History: pruning failed: " + history.problem());
            break;
        }
        total += *pruned;
        if (*pruned < HistoryConnection::pruneBatch) {
            break;
        }
        // Days that fell due while the tool was off are many batches: their log goes into the
        // database as they go, not all at the end.
        if (std::chrono::steady_clock::now() - lastCheckpoint >= checkpointEvery) {
            history.checkpoint();
            lastCheckpoint = std::chrono::steady_clock::now();
        }
        if (worker_.pauseFor(pauseBetweenBatches)) {
            return false;
        }
    }
    if (total > 0) {
        note("History: " + std::to_string(total) + " entries older than " +
             std::to_string(keepdays_) + " days pruned");
    }
    return true;
}

void HistoryPruner::run() {
    HistoryConnection history(place_);
    auto nextPrune = std::chrono::steady_clock::now();
    while (true) {
        if (std::chrono::steady_clock::now() >= nextPrune) {
            nextPrune += pruneEvery;
            if (!prune(history)) {
                return;
            }
        }
        // The writer leaves the log's checkpoints (and their syncs) to this thread.
        if (worker_.takeWake() && !history.checkpoint()) {
            note("History: checkpoint failed: " + history.problem());
        }
        {
            const std::lock_guard lock(mutex_);
            ++rounds_;
        }
        // A checkpoint a second at most, however often entries come; none while none come.
        if (worker_.pauseFor(checkpointEvery) || worker_.waitUntil(nextPrune)) {
            return;
        }
    }
}

}  // namespace kav
