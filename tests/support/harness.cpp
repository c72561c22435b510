// The scratch folder, the files tests read and write, and the harness's tool and its views.
#include "harness.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "session/receive_engine.h"
#include "settings/default_settings.h"

namespace kav::testing {

ScratchDir::ScratchDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kav-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string joined(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int lineCount(const std::string& path) {
    const std::string text = readFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

Harness::Harness()
    : trace(clock, true, scratch.file("debug.txt")), tool{state, window, port, clock, trace} {
    state.settings = defaultSettings(scratch.path().string());
    state.workingdirectory = scratch.path().string();
}

std::vector<std::string> Harness::debugLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(scratch.file("debug.txt")));
    for (std::string line; std::getline(in, line);) {
        const auto cut = line.find(": ");
        lines.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
    }
    return lines;
}

std::vector<std::string> Harness::logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(state.messages);
    for (std::string line; std::getline(in, line);) {
        lines.insert(lines.begin(), line);
    }
    return lines;
}

int Harness::drain() {
    constexpr int maxCalls = 100000;
    int calls = 0;
    while (port.pending() > 0 && state.line.isRun && calls < maxCalls) {
        readData(room());
        ++calls;
    }
    return calls;
}

void Harness::connect() {
    port.configure({"COM3", 9600});
    port.open();
    state.line.opened();
}

SessionRoom Harness::room() {
    return sessionRoom(state, window, port, clock, trace);
}

ReadoutPlace Harness::readouts() {
    return readoutPlace(state, tool.operatorLog());
}

}  // namespace kav::testing
