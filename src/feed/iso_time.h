// The ISO 8601 times and the percent escapes of an /api/ query's values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kav {

// Seconds since the epoch of an ISO 8601 time as a query gives it: "2026-12-14",
// "2026-12-14T09:10", "2026-12-14T09:10:37.120", each with "Z" or an offset ("+01:00", "+0100")
// or, without one, in local time. Nothing for anything else.
std::optional<double> parseIsoTime(std::string_view text);

// The text of a query value: "%2B" becomes "+"; nothing for a broken escape. A "+" stays a
// "+", as offsets are written.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace kav
