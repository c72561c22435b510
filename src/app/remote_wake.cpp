// A network command's wake posted to the main thread through Qt's queue.
#include "app/remote_wake.h"

#include <QMetaObject>

namespace kav {

RemoteWake::RemoteWake(RemoteCommands& commands, std::function<void()> wake) : commands_(commands) {
    commands_.setWake([this, wake = std::move(wake)] {
        QMetaObject::invokeMethod(&context_, wake, Qt::QueuedConnection);
    });
}

RemoteWake::~RemoteWake() {
    commands_.setWake({});
}

}  // namespace kav
