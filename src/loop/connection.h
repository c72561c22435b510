#pragma once

namespace kav {

struct Tool;
struct WindowEvent;

// The Connect/Disconnect button and the start-up connect.
void connectordisconnect(Tool& tool, const WindowEvent& event);

}  // namespace kav
