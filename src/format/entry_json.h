// The JSON bodies of the entries the history stores and the feed and MQTT serve.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/tool/tool_events.h"

namespace kav {

// The JSON forms that integrators read, over HTTP and from a broker alike. Weight and tare
// are JSON numbers written with the frame's own decimals ("12.30" stays 12.30).

// {"weight": 12.30, "tare": 1.0, "unit": "kg", "stable": true, "tared": false, "scale": "01",
//  "time": "2026-12-14T09:10:37.120+01:00", "age_ms": 120}
std::string liveWeightJson(const LiveWeight& weight, long long ageMs);
// {"id": 1, "time": "…", "weight": 12.3, "tare": 1.0, "unit": "kg"}
std::string recordJson(const LoggedRecord& record);
// The same without its id: {"time": "…", "weight": 12.3, "tare": 1.0, "unit": "kg"}
std::string recordBody(const LoggedRecord& record);
// A JSON object `body` with "id" (and "history", when given) put first:
// {"id": 7, "history": "…", "time": …}
std::string withId(std::uint64_t id, std::string_view history, std::string_view body);
// {"kind": "print", "rows": [["2026-12-14", "09:10:37", …], …]}
std::string journalJson(const JournalEntry& entry);
// {"file": "…", "records": 12, "trash": 1}, with "rejected": ["…"] (the trash lines as they
// came) when there were any
std::string readoutJson(const ReadoutSaved& readout);
// ["2026-12-14", "09:10:37", …]: one row's cells as texts.
std::string cellsJson(const Cells& cells);

// A number text as a JSON number, or null when it is none (a frame never gives that, but a
// text that is not a number must not break the document).
std::string jsonNumber(std::string_view text);

}  // namespace kav
