// Handing a folder to the desktop's file manager, after asking xdg-mime where no desktop is named.
#include "ui/file_manager.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace kav {

namespace {

// xdg-mime answers from the desktop files at once; a stuck one must not hold the window long.
constexpr int queryWaitMs = 2000;

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// Whether a program is registered for folders, as xdg-open asks where no desktop is named.
bool fileManagerRegistered() {
    if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") ||
        QStandardPaths::findExecutable("xdg-mime").isEmpty()) {
        // A desktop's own opener (gio, kde-open, exo-open) knows its file manager.
        return true;
    }
    // Waited for in an event loop, not in waitForFinished: the window's timers (the line's
    // steps among them) go on meanwhile.
    QProcess query;
    QEventLoop loop;
    QObject::connect(&query, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&query, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(queryWaitMs, &loop, &QEventLoop::quit);
    query.start("xdg-mime", {"query", "default", "inode/directory"});
    if (query.state() != QProcess::NotRunning) {
        loop.exec();
    }
    if (query.state() != QProcess::NotRunning) {
        query.kill();
        query.waitForFinished(queryWaitMs);
        return true;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}
#endif

}  // namespace

bool openInFileManager(const QUrl& folder) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!fileManagerRegistered()) {
        return false;
    }
#endif
    return QDesktopServices::openUrl(folder);
}

}  // namespace kav
