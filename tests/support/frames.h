// The scale's frames and stored records built from their fields, as they come down the line.
#pragma once

#include <string>

namespace kav::testing {

// A live frame of 27 characters (without ETX) from its fields.
std::string liveFrame(char decimals = '0', const std::string& weight = "   250",
                      char tareFlag = ' ', char stability = '1', const std::string& scale = "01",
                      const std::string& tare = "     0");

// A frame as it comes down the line: its characters and ETX.
inline std::string onLine(const std::string& frame) {
    return frame + '\x03';
}

}  // namespace kav::testing

namespace kav::testing {

// A stored record of 66 characters from its eight fields, each padded to its width.
std::string storedRecord(const std::string& f1 = "AB017", const std::string& f2 = "05.03.24AB",
                         const std::string& f3 = "07:04:09", char sign = '-',
                         const std::string& f4 = " 12.50", const std::string& f5 = "kg",
                         const std::string& f6 = "00.00", const std::string& f7 = "ABCDE",
                         const std::string& f8 = "XYZXYZXYZXYZXYZX");

}  // namespace kav::testing
