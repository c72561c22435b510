// The operator log (the log pane, newest line first) and the debug trace: what a floor that
// only reports needs of the tool.
#pragma once

#include <string>
#include <string_view>

#include "debug_trace.h"
#include "window.h"

namespace kav {

// A view, cheap to copy: the log's text, the pane it is shown in and the trace belong to the
// tool. Reporting is the only thing it allows.
class OperatorLog {
  public:
    OperatorLog(std::string& messages, Window& window, const DebugTrace& trace)
        : messages_(messages), window_(window), trace_(trace) {}

    // A line for the operator, in front of the others in the pane.
    void log(std::string_view text) const;
    // A line only for the trace "debug.txt".
    void debug(std::string_view text) const { trace_.line(text); }
    bool debugging() const { return trace_.enabled(); }

    // A line of the start, before there is a pane: in front of the others, shown with them
    // when the window is built.
    static void keepBeforeWindow(std::string& messages, std::string_view text);

  private:
    std::string& messages_;
    Window& window_;
    const DebugTrace& trace_;
};

}  // namespace kav
