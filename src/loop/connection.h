// The Connect/Disconnect button, and a lost port opened again without its log lines.
#pragma once

#include <string>

namespace kav {

struct Tool;
struct WindowEvent;

// The Connect/Disconnect button and the start-up connect.
void connectordisconnect(Tool& tool, const WindowEvent& event);

// Opens the port of a drop-down entry again, as Connect does but without its log lines; false
// when it cannot be opened yet.
bool reopenport(Tool& tool, const std::string& entry, const std::string& channel);

}  // namespace kav
