#pragma once

#include <string>
#include <vector>

#include "loop/startup.h"

namespace kav {

// `kav-setup --read-out [--delete]`: the scale's stored records into the settings' folder as
// Read Data puts them; prints the file's path. With `deleteAfter`, erases them in the scale
// only once the file is saved. Log lines go to standard error.
int runReadOut(const std::vector<std::string>& arguments, bool deleteAfter);

// `kav-setup --weight`: one live frame, within 5 s of the port opening, printed as the
// /api/latest JSON.
int runWeight(const std::vector<std::string>& arguments);

}  // namespace kav
