// The tool's fixed values: file names, the serial line's framing, colours, time-outs, pauses.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Fixed values of the tool; everything else comes from the settings file.
namespace kav {

inline constexpr std::string_view programversion = "0.88";
inline constexpr std::string_view settingsfile = "kav-com.xml";
inline constexpr std::string_view iconfile = "kav.ico";
inline constexpr std::string_view logfilename = "data.csv";
// The weighing journal of Print and Total, in the same folder.
inline constexpr std::string_view journalfilename = "KAV.csv";
inline constexpr std::string_view debugfile = "debug.txt";
inline constexpr int serverport = 8112;
// The operator log and its pane keep the newest lines only: the tool runs for weeks.
inline constexpr std::size_t maxloglines = 5000;

// Serial line: 8 data bits, no parity, 1 stop bit, 0.1 s read time-out.
struct ComSettings {
    int databits = 8;
    char parity = 'N';
    int stopbits = 1;
    int timeoutMs = 100;
};
inline constexpr ComSettings comsettings{};

inline constexpr std::array<std::string_view, 28> channels = {
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
    "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28"};

inline constexpr std::array<std::string_view, 2> pulsecolors = {"#900", "#F00"};
inline constexpr std::array<std::string_view, 2> readycolors = {"#FF0", "#0F0"};

inline constexpr int comtimeoutwarning = 60;
inline constexpr int comtimeout = 120;
inline constexpr int readtimeout = 500;
inline constexpr int deletetimeout = 700;
inline constexpr int errortreshold = 6;
inline constexpr int errormax = 8;
inline constexpr int maxtrials = 3;
inline constexpr int waitmax = 10;

// Pauses of the main thread, in seconds.
inline constexpr double sendpause = 0.1;
inline constexpr double displayhold = 1.0;
inline constexpr double exitpause = 0.2;

}  // namespace kav
