// The simulated scale's view of the line: matching speeds, and whether anyone reads.
#pragma once

#include <cstddef>

#include "pseudo_terminal.h"

namespace kav::sim {

// Watches the line from the scale's end: whether the speed the tool set matches the scale's
// own, and whether anyone reads what the scale sends.
class LineWatch {
  public:
    LineWatch(PseudoTerminal& terminal, int ownBaud) : terminal_(terminal), ownBaud_(ownBaud) {}

    // Looks at the line again; reports every change of the speed agreement.
    void check(double now);
    bool speedsMatch() const { return speedsMatch_; }
    // Whether what goes out now arrives garbled. A tool sets the speed in more than one step
    // when it opens the port, so a new mismatch counts only once it has settled.
    bool garbles(double now) const;
    // Called after bytes went out: on a line nobody configured, they are lost at once.
    void afterWrite();
    // When a fresh look is due even if nothing else happens.
    double nextCheckAt() const { return lastUnreadCheckAt_ + unreadCheckSeconds; }

  private:
    static constexpr double unreadCheckSeconds = 0.25;
    static constexpr double settleSeconds = 0.2;

    void dropWhatNobodyReads(double now);

    PseudoTerminal& terminal_;
    int ownBaud_;
    int lastDeviceSpeed_ = -2;
    bool speedsMatch_ = false;
    double changedAt_ = 0;
    double lastUnreadCheckAt_ = -1e300;
    double lastReadSeenAt_ = 0;
    std::size_t lastUnread_ = 0;
};

}  // namespace kav::sim
