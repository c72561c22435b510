// Following the line speed the tool set, and dropping what nobody reads.
#include "line_watch.h"

#include <string>

#include "event_log.h"

namespace kav::sim {

namespace {

// Less than this waiting unread is a reader that keeps up; more for longer means no reader.
constexpr std::size_t keptUpBytes = 256;
constexpr double noReaderSeconds = 1.0;
// The speed of a pseudo-terminal nobody has configured yet: whatever waits there, no one reads.
constexpr int untouchedSpeed = 38400;

}  // namespace

// Reported as "speed mismatch <device> != <own>", then "speed ok <speed>" once they agree.
void LineWatch::check(double now) {
    const int deviceSpeed = terminal_.deviceSpeed();
    if (deviceSpeed != lastDeviceSpeed_) {
        lastDeviceSpeed_ = deviceSpeed;
        speedsMatch_ = deviceSpeed == ownBaud_;
        changedAt_ = now;
        report(speedsMatch_ ? "speed ok " + std::to_string(deviceSpeed)
                            : "speed mismatch " + std::to_string(deviceSpeed) +
                                  " != " + std::to_string(ownBaud_));
        // The tool sets the speed right after opening; a real line delivers nothing older.
        terminal_.dropUnread();
        lastUnread_ = 0;
    }
    if (now >= nextCheckAt()) {
        lastUnreadCheckAt_ = now;
        dropWhatNobodyReads(now);
    }
}

bool LineWatch::garbles(double now) const {
    return !speedsMatch_ && lastDeviceSpeed_ != untouchedSpeed && now - changedAt_ >= settleSeconds;
}

void LineWatch::afterWrite() {
    if (lastDeviceSpeed_ == untouchedSpeed) {
        terminal_.dropUnread();
    }
}

void LineWatch::dropWhatNobodyReads(double now) {
    // Nobody may have the device open, yet the pty keeps what the scale sent for whoever opens
    // it next. A real line loses it instead, so unread bytes that pile up are dropped.
    const std::size_t unread = terminal_.unreadBytes();
    if (lastDeviceSpeed_ == untouchedSpeed && unread > 0) {
        terminal_.dropUnread();
        lastReadSeenAt_ = now;
    } else if (unread < keptUpBytes || unread < lastUnread_) {
        lastReadSeenAt_ = now;
    } else if (now - lastReadSeenAt_ > noReaderSeconds) {
        terminal_.dropUnread();
        lastReadSeenAt_ = now;
    }
    lastUnread_ = unread;
}

}  // namespace kav::sim
