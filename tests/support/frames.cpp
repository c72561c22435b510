// Live frames and stored records put together from their fields.
#include "frames.h"

namespace kav::testing {

std::string liveFrame(char decimals, const std::string& weight, char tareFlag, char stability,
                      const std::string& scale, const std::string& tare) {
    std::string frame = "\x02";
    frame += decimals;
    frame += weight;
    frame += tareFlag;
    frame += ' ';
    frame += stability;
    frame += "  ";
    frame += scale;
    frame += "kg    ";
    frame += tare;
    return frame;
}

}  // namespace kav::testing

namespace kav::testing {

namespace {
std::string padded(const std::string& text, std::size_t width) {
    std::string cell = text.substr(0, width);
    cell.resize(width, ' ');
    return cell;
}
}  // namespace

std::string storedRecord(const std::string& f1, const std::string& f2, const std::string& f3,
                         char sign, const std::string& f4, const std::string& f5,
                         const std::string& f6, const std::string& f7, const std::string& f8) {
    return padded(f1, 5) + " " + padded(f2, 10) + " " + padded(f3, 8) + " " + sign + padded(f4, 6) +
           " " + padded(f5, 2) + "  " + padded(f6, 5) + " " + padded(f7, 5) + " " + padded(f8, 16);
}

}  // namespace kav::testing
