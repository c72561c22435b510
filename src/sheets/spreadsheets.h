#pragma once

#include "core/tool/tool_events.h"
#include "core/tool/tool_state.h"

namespace kav {

struct Tool;

// Whether an .xlsx goes beside every read-out file: <spreadsheet>True</spreadsheet> in the
// settings' extended section.
bool spreadsheetchosen(const ToolState& state);
// The checkable menu entry: flips the choice in memory, as the other settings until a save.
void togglespreadsheet(Tool& tool);

// KAV.csv and data.csv of the chosen folder as KAV.xlsx and data.xlsx beside them, each
// reported in the log (saved, or the file error).
void writejournalsheets(Tool& tool);

// Writes "<stamp>.xlsx" beside each read-out file once it is saved, when the operator chose so.
class ReadoutSheets final : public ToolEvents {
  public:
    explicit ReadoutSheets(Tool& tool) : tool_(tool) {}
    void readoutSaved(const ReadoutSaved& readout) override;

  private:
    Tool& tool_;
};

}  // namespace kav
