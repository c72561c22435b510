// Parsing the simulator's command line, each value checked against its range, and the --help text.
#include "options.h"

#include <cctype>
#include <functional>
#include <map>

#include "number_text.h"
#include "stdin_commands.h"

namespace kav::sim {

namespace {

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0
               ? c - '0'
               : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// Each option that takes a value stores it and says whether the value was acceptable.
using ValueSetter = std::function<bool(Options&, const std::string&)>;

template <typename Number>
ValueSetter wholeIn(Number Options::*field, long long lowest, long long highest) {
    return [=](Options& options, const std::string& text) {
        const auto number = wholeNumber(text);
        if (!number || *number < lowest || *number > highest) {
            return false;
        }
        options.*field = static_cast<Number>(*number);
        return true;
    };
}

ValueSetter decimalIn(double Options::*field, double highest) {
    return [=](Options& options, const std::string& text) {
        const auto number = decimalNumber(text);
        if (!number || *number < 0 || *number > highest) {
            return false;
        }
        options.*field = *number;
        return true;
    };
}

const std::map<std::string, std::pair<ValueSetter, const char*>>& valueOptions() {
    static const std::map<std::string, std::pair<ValueSetter, const char*>> table = {
        {"--link",
         {[](Options& o, const std::string& text) {
              o.linkPath = text;
              return !text.empty();
          },
          "a path"}},
        {"--baud",
         {[](Options& o, const std::string& text) {
              o.baud = text == "19200" ? 19200 : 9600;
              return text == "9600" || text == "19200";
          },
          "9600 or 19200"}},
        {"--rate", {decimalIn(&Options::rate, 1000), "frames per second from 0 to 1000"}},
        {"--decimals", {wholeIn(&Options::decimals, 0, 5), "0 to 5"}},
        {"--scale",
         {[](Options& o, const std::string& text) {
              o.scale = text;
              return text.size() == 2 && isHexDigit(text[0]) && isHexDigit(text[1]);
          },
          "two hex digits such as 01 or 0A"}},
        {"--records", {wholeIn(&Options::records, 0, 10000), "0 to 10000"}},
        {"--empty-answer",
         {[](Options& o, const std::string& text) {
              o.emptyEndsWithOk = text == "ok";
              return text == "live" || text == "ok";
          },
          "live or ok"}},
        {"--seed",
         {[](Options& o, const std::string& text) {
              const auto number = wholeNumber(text);
              o.seed = static_cast<std::uint64_t>(number.value_or(0));
              return number && *number >= 0;
          },
          "a whole number from 0"}},
        {"--delete-pause", {decimalIn(&Options::deletePause, 3600), "seconds from 0 to 3600"}},
        {"--frames", {wholeIn(&Options::frames, 0, 1LL << 40), "a whole number from 0"}},
    };
    return table;
}

}  // namespace

std::uint8_t Options::scaleByte() const {
    return static_cast<std::uint8_t>(hexValue(scale[0]) * 16 + hexValue(scale[1]));
}

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    const std::map<std::string, bool Options::*> flags = {
        {"--pace", &Options::pace},
        {"--crlf", &Options::crlf},
        {"--ignore-eof", &Options::ignoreEof},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasInlineValue = false;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasInlineValue = true;
        }
        if (name == "--help" || name == "-h") {
            parsed.showHelp = true;
            return parsed;
        }
        if (const auto flag = flags.find(name); flag != flags.end() && !hasInlineValue) {
            parsed.options.*(flag->second) = true;
            continue;
        }
        const auto option = valueOptions().find(name);
        if (option == valueOptions().end()) {
            parsed.error = "unknown option '" + arguments[i] + "'";
            return parsed;
        }
        if (!hasInlineValue) {
            if (i + 1 >= arguments.size()) {
                parsed.error = name + " needs a value: " + option->second.second;
                return parsed;
            }
            value = arguments[++i];
        }
        if (!option->second.first(parsed.options, value)) {
            parsed.error = name + " '" + value + "' is not " + option->second.second;
            return parsed;
        }
    }
    return parsed;
}

std::string helpText(const std::string& program) {
    return "Usage: " + program + " [options]\n" +
           "\n"
           "A simulated weighing scale on a pseudo-terminal. The device path is the first line\n"
           "on stdout; commands on stdin steer the scale; every command the tool sends and every\n"
           "stdin command shows up as a 'sim: ...' line on stderr.\n"
           "\n"
           "Options:\n"
           "  --link PATH          keep a symbolic link at PATH to the device (removed on exit)\n"
           "  --baud 9600|19200    the scale's own line speed (default 9600); while the tool's\n"
           "                       speed differs, only undecodable bytes go out\n"
           "  --rate N             live frames per second (default 5); 0: back to back, paced\n"
           "                       at the line speed\n"
           "  --pace               pace every byte at the line speed (10 bits per byte)\n"
           "  --crlf               add CR LF after each ETX\n"
           "  --decimals K         decimal places in live frames, 0 to 5 (default 0)\n"
           "  --scale NN           scale number, two hex digits (default 01)\n"
           "  --records N          stored records in memory (default 5), one in five malformed\n"
           "  --empty-answer live|ok\n"
           "                       how an empty memory answers a read-out: OK, then live\n"
           "                       frames only (live, the default), or OK and OK (ok)\n"
           "  --seed S             seed for records and the automatic load profile (default 1)\n"
           "  --delete-pause S     silence between the delete acknowledgement and its "
           "confirmation\n"
           "                       (default 3)\n"
           "  --frames N           exit after N live frames (default 0: never)\n"
           "  --ignore-eof         keep running at the end of stdin (for runs in the background)\n"
           "  --help               show this help\n"
           "\n"
           "A real port drops exclusive mode (TIOCEXCL, set by serial port libraries) at its\n"
           "last close; a pseudo-terminal keeps it after its holder was killed. So when the\n"
           "last holder is gone and the device refuses to open, a fresh pseudo-terminal takes\n"
           "its place under --link ('sim: exclusive holder gone, device ...').\n"
           "\n"
           "Commands on stdin, one per line:\n" +
           std::string(stdinCommandHelp()) +
           "\n"
           "Exits with 0 on quit, end of stdin, SIGINT, SIGTERM and SIGHUP.\n";
}

}  // namespace kav::sim
