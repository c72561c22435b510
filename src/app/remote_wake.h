// Waking the window's (or console's) wait when a command comes from the network.
#pragma once

#include <QObject>
#include <functional>

#include "core/tool/remote_commands.h"

namespace kav {

// While it lives, a submitted command wakes the main thread's wait at once: `wake` runs on the
// main thread, posted from the submitter's. Once it is gone, a wake still posted is dropped.
class RemoteWake {
  public:
    RemoteWake(RemoteCommands& commands, std::function<void()> wake);
    ~RemoteWake();
    RemoteWake(const RemoteWake&) = delete;
    RemoteWake& operator=(const RemoteWake&) = delete;

  private:
    RemoteCommands& commands_;
    QObject context_;
};

}  // namespace kav
