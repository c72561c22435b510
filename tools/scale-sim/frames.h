// The frames the simulated scale sends: live readings, stored records, key presses, answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kav::sim {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';

inline constexpr int liveFrameLength = 27;
inline constexpr int storedRecordLength = 66;
inline constexpr std::string_view acknowledgement = "OK";

// One reading as the scale shows it in a live frame.
struct LiveReading {
    int decimals = 0;
    long long net = 0;
    bool tareActive = false;
    bool stable = true;
    std::string scale = "01";
    long long tare = 0;
};

// One entry of the scale's memory; every field is text and is padded or cut to its width.
struct StoredRecord {
    std::string number;   // 5 characters, the last one a digit in a well-formed record
    std::string date;     // 10 characters
    std::string time;     // 8 characters
    char sign = ' ';      // blank for no sign
    std::string amount;   // 6 characters, e.g. " 12.50"
    std::string unit;     // 2 characters
    std::string tare;     // 5 characters, e.g. "00.00"
    std::string article;  // 5 characters
    std::string lot;      // 16 characters
};

enum class Key { Print, Add, Total };

// A whole number right-aligned in six characters, clamped to what six characters can show.
std::string weightField(long long value);

// The 27 characters of a live frame, without the ETX.
std::string liveFrameText(const LiveReading& reading);

// The 66 characters of a stored record, without the ETX.
std::string storedRecordText(const StoredRecord& record);

// The texts answering a read-out, each to be sent as a frame: "OK", then the records. The last
// record of the memory carries "OK" as well; a read-out cut short after `count` records ends
// without it.
std::vector<std::string> readoutTexts(const std::vector<StoredRecord>& records, std::size_t count);

// The 6 characters a key press sends, without the ETX.
std::string keyFrameText(Key key);

// Text followed by ETX: the unit the scale sends on the line.
std::string framed(std::string_view text);

}  // namespace kav::sim
