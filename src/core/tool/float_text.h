// A double as the shortest text that reads back as the same number.
#pragma once

#include <string>

namespace kav {

// The shortest decimal text that reads back as the same double, always with a point or an
// exponent: 12.5, 120.0, -0.0, 0.0001, 1e-05, 1e+16 (the common "repr" form of a double).
std::string shortestFloatText(double value);

}  // namespace kav
