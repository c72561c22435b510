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
