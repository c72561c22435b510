// A child process for the integration tests, with its output, and the polls and ports they use.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kav::testing {

// A child process for integration tests: stdin as a pipe, stdout and stderr collected.
// It is terminated (and, if need be, killed) when the object goes away.
class Process {
  public:
    Process(const std::vector<std::string>& arguments, const std::string& workingDirectory,
            const std::vector<std::string>& environment = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void writeLine(const std::string& line);
    void closeInput();
    // Everything the process wrote so far.
    const std::string& output();
    const std::string& errors();
    bool running();
    int pid() const { return pid_; }
    // Sends SIGTERM and waits up to `grace` for the end; the exit code or -signal.
    int terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // The same with another signal; a process still running after `grace` is killed.
    int endWith(int signalNumber, std::chrono::milliseconds grace);

  private:
    void collect();

    int pid_ = -1;
    int input_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string output_;
    std::string errors_;
};

// The resident memory of a process in kB, from /proc/<pid>/status; -1 if it cannot be read.
long residentKb(int pid);

// A free TCP port on 127.0.0.1, as the system hands one out.
int freeLoopbackPort();

// Checks `condition` every 20 ms until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace kav::testing
