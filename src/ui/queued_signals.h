// A dialog's widget signals, queued and handed out one wait at a time, so the caller's loop
// reads them with a time-out and runs the line's steps between reads.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <deque>
#include <optional>

namespace kav {

template <typename Fired>
class QueuedSignals {
  public:
    // A signal came: kept, and a wait for one ends at once.
    void push(Fired fired) {
        queue_.push_back(fired);
        if (waiting_ != nullptr) {
            waiting_->quit();
        }
    }

    // The oldest signal, waiting up to `timeoutMs` for one while Qt handles events; nothing
    // when none came.
    std::optional<Fired> take(int timeoutMs) {
        if (queue_.empty()) {
            QEventLoop loop;
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            waiting_ = &loop;
            loop.exec();
            waiting_ = nullptr;
        }
        if (queue_.empty()) {
            return std::nullopt;
        }
        const Fired fired = queue_.front();
        queue_.pop_front();
        return fired;
    }

  private:
    std::deque<Fired> queue_;
    QEventLoop* waiting_ = nullptr;
};

}  // namespace kav
