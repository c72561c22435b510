// Parsing the simulator's stdin commands, and their summary for --help.
#include "stdin_commands.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "number_text.h"

namespace kav::sim {

namespace {

using Kind = StdinCommand::Kind;

enum class Argument { None, Whole, Seconds, LiveWord };

struct CommandWord {
    std::string_view word;
    Kind kind;
    Argument argument;
    long long lowest = 0;
    long long highest = 0;
};

// Limits keep a typo from queueing megabytes or waiting for days; babble is meant to send
// megabytes, up to 16 MiB.
constexpr std::array<CommandWord, 22> commandWords = {{
    {"print", Kind::Print, Argument::None},
    {"add", Kind::Add, Argument::None},
    {"total", Kind::Total, Argument::None},
    {"load", Kind::Load, Argument::Whole, -99999, 999999},
    {"unload", Kind::Unload, Argument::None},
    {"auto", Kind::Auto, Argument::None},
    {"noise", Kind::Noise, Argument::Whole, 1, 65536},
    {"babble", Kind::Babble, Argument::Whole, 1, 16777216},
    {"silence", Kind::Silence, Argument::Seconds},
    {"badlength", Kind::BadLength, Argument::None},
    {"badstability", Kind::BadStability, Argument::None},
    {"badweight", Kind::BadWeight, Argument::None},
    {"ignore", Kind::Ignore, Argument::Whole, 1, 1000},
    {"scaleerror", Kind::ScaleError, Argument::None},
    {"cut", Kind::Cut, Argument::Whole, 0, 10000},
    {"resume", Kind::Resume, Argument::None},
    {"deleteok", Kind::DeleteOkLive, Argument::LiveWord},
    {"records", Kind::Records, Argument::Whole, 0, 10000},
    {"closepty", Kind::ClosePty, Argument::None},
    {"unplug", Kind::Unplug, Argument::None},
    {"plug", Kind::Plug, Argument::None},
    {"quit", Kind::Quit, Argument::None},
}};

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        found.push_back(line.substr(start, end - start));
        at = end;
    }
    return found;
}

std::string usage(const CommandWord& command) {
    const std::string word(command.word);
    switch (command.argument) {
        case Argument::None:
            return word + " takes no argument";
        case Argument::Whole:
            return word + " needs a whole number from " + std::to_string(command.lowest) + " to " +
                   std::to_string(command.highest);
        case Argument::Seconds:
            return word + " needs seconds from 0 to 3600";
        case Argument::LiveWord:
            return "the form is: deleteok live";
    }
    return word;
}

}  // namespace

std::optional<StdinCommand> parseStdinCommand(std::string_view line, std::string& error) {
    error.clear();
    const std::vector<std::string_view> parts = words(line);
    if (parts.empty()) {
        return std::nullopt;
    }
    for (const CommandWord& command : commandWords) {
        if (parts[0] != command.word) {
            continue;
        }
        const std::size_t wanted = command.argument == Argument::None ? 1 : 2;
        StdinCommand parsed{command.kind};
        bool fits = parts.size() == wanted;
        if (fits && command.argument == Argument::Whole) {
            const auto number = wholeNumber(parts[1]);
            fits = number && *number >= command.lowest && *number <= command.highest;
            parsed.number = number.value_or(0);
        } else if (fits && command.argument == Argument::Seconds) {
            const auto seconds = decimalNumber(parts[1]);
            fits = seconds && *seconds >= 0 && *seconds <= 3600;
            parsed.seconds = seconds.value_or(0);
        } else if (fits && command.argument == Argument::LiveWord) {
            fits = parts[1] == "live";
        }
        if (!fits) {
            error = usage(command);
            return std::nullopt;
        }
        for (const std::string_view part : parts) {
            parsed.text += (parsed.text.empty() ? "" : " ") + std::string(part);
        }
        return parsed;
    }
    error = "unknown command '" + std::string(parts[0]) + "'";
    return std::nullopt;
}

const char* stdinCommandHelp() {
    return "  print | add | total   send that key's frame once\n"
           "  load W | unload       put W units on (target gross W) or take the load off;\n"
           "                        either stops the automatic load profile\n"
           "  auto                  restart the automatic load profile\n"
           "  noise N               send N undecodable bytes (0xFF) at once\n"
           "  babble N              send N letters without a frame end, as fast as the line\n"
           "                        takes them (or paced); live frames follow afterwards\n"
           "  silence S             send nothing for S seconds (fractions allowed)\n"
           "  badlength             send one frame of 20 characters\n"
           "  badstability          send one live frame with stability digit 2\n"
           "  badweight             send one live frame with letters as its weight\n"
           "  ignore N              leave the next N read-out/delete commands unanswered\n"
           "  scaleerror            answer the next read-out with OK and E-MEM01\n"
           "  cut K                 stop the next read-out after K records and stay silent\n"
           "  resume                end a silence or cut early\n"
           "  deleteok live         confirm the next delete with a live frame plus OK\n"
           "  records N             replace the memory with N fresh records\n"
           "  closepty              close the pseudo-terminal and exit\n"
           "  unplug                pull the device: link and pseudo-terminal go, the scale\n"
           "                        keeps running unheard\n"
           "  plug                  put it back: a fresh pseudo-terminal under the same link\n"
           "  quit                  exit (so does the end of input)\n";
}

}  // namespace kav::sim
