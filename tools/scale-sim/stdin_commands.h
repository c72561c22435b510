// The lines typed into the simulator to steer it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kav::sim {

// One line typed (or piped) into the simulator to steer it.
struct StdinCommand {
    enum class Kind {
        Print,
        Add,
        Total,
        Load,
        Unload,
        Auto,
        Noise,
        Babble,
        Silence,
        BadLength,
        BadStability,
        BadWeight,
        Ignore,
        ScaleError,
        Cut,
        Resume,
        DeleteOkLive,
        Records,
        ClosePty,
        Unplug,
        Plug,
        Quit,
    };
    Kind kind;
    long long number = 0;  // Load, Noise, Babble, Ignore, Cut, Records
    double seconds = 0;    // Silence
    std::string text{};    // the words of the line, single-spaced, for the echo on stderr
};

// The command on a line, or nothing with `error` saying why. Blank lines are no command and no
// error either (error stays empty).
std::optional<StdinCommand> parseStdinCommand(std::string_view line, std::string& error);

// The one-line summary printed by --help.
const char* stdinCommandHelp();

}  // namespace kav::sim
