// The relaunch: exec on POSIX, a new detached process on Windows.
#include "relaunch.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace kav {

std::string relaunch(const std::string& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
    QStringList rest;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        rest << QString::fromStdString(arguments[i]);
    }
    if (!QProcess::startDetached(QString::fromStdString(program), rest)) {
        return "could not start " + program;
    }
    std::exit(0);
#else
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return program + ": " + std::strerror(errno);
#endif
}

}  // namespace kav
