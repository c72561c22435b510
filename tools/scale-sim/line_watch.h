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
    // When a fresh look is due even if nothing else happens.
    double nextCheckAt() const { return lastUnreadCheckAt_ + unreadCheckSeconds; }

  private:
    static constexpr double unreadCheckSeconds = 0.25;

    void dropWhatNobodyReads(double now);

    PseudoTerminal& terminal_;
    int ownBaud_;
    int lastDeviceSpeed_ = -2;
    bool speedsMatch_ = false;
    double lastUnreadCheckAt_ = -1e300;
    double lastReadSeenAt_ = 0;
    std::size_t lastUnread_ = 0;
};

}  // namespace kav::sim
