// The simulator's command-line options and its --help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav::sim {

struct Options {
    std::string linkPath;  // empty: no link
    int baud = 9600;
    double rate = 5;    // live frames per second; 0: back to back at the line speed
    bool pace = false;  // every byte at the line speed
    bool crlf = false;  // CR LF after each ETX
    bool ignoreEof = false;
    int decimals = 0;
    std::string scale = "01";
    std::size_t records = 5;
    // How an empty memory answers a read-out: "OK" alone, live frames following (as scales
    // that hold nothing do), or "OK" twice, the end of a read-out without records.
    bool emptyEndsWithOk = false;
    std::uint64_t seed = 1;
    double deletePause = 3;
    long long frames = 0;  // 0: never stop on a count

    // The scale number as the byte in front of control codes: "0A" is 0x0A.
    std::uint8_t scaleByte() const;
    // Pacing is on with --pace, and for --rate 0 where the line speed is the only brake.
    bool paced() const { return pace || rate == 0; }
};

struct ParsedOptions {
    Options options;
    bool showHelp = false;
    std::string error;  // not empty: the command line was wrong
};

ParsedOptions parseOptions(const std::vector<std::string>& arguments);

std::string helpText(const std::string& program);

}  // namespace kav::sim
