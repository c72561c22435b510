// The harness every unit test builds on: the tool with fakes behind every seam in a scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/tool/debug_trace.h"
#include "core/tool/tool.h"
#include "fake_clock.h"
#include "recording_window.h"
#include "scripted_port.h"
#include "session/session_room.h"

namespace kav::testing {

// A scratch folder that is removed again when the test ends.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// `name` in `folder`, joined as the platform writes paths ("\\" between them on Windows).
std::string joined(const std::string& folder, const std::string& name);

std::string readFile(const std::string& path);
// The lines of a file: its count of line ends.
int lineCount(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// The tool with fakes behind every seam, default settings and a debug trace in a scratch folder.
struct Harness {
    Harness();

    // The debug lines without their time stamps.
    std::vector<std::string> debugLines() const;
    // The operator log, oldest line first.
    std::vector<std::string> logLines() const;
    // Opens the scripted port the way a Connect press does.
    void connect();
    // Runs the receive engine, as the main loop does while the port is marked open, until the
    // scripted bytes are used up; bounded, so an engine that stops reading fails the test
    // instead of hanging it. The number of calls.
    int drain();
    // Writes the settings, with `language` set, as the scratch folder's kav-com.xml; its path.
    std::string settingsFileIn(const std::string& language);
    // What the session on the line may touch, as the loop hands it.
    SessionRoom room();
    // Where read-outs are saved, as the loop hands it.
    ReadoutPlace readouts();

    ScratchDir scratch;
    ToolState state;
    RecordingWindow window;
    ScriptedPort port;
    FakeClock clock;
    DebugTrace trace;
    Tool tool;
};

}  // namespace kav::testing
