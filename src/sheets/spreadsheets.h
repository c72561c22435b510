// The .xlsx choice and files: the journal's two on request, one beside each read-out when chosen.
#pragma once

#include <string>

#include "core/tool/disk_work.h"
#include "core/tool/operator_log.h"
#include "core/tool/settings_record.h"
#include "core/tool/tool_events.h"
#include "core/tool/tool_state.h"
#include "settings/setting_changes.h"

namespace kav {

// Whether an .xlsx goes beside every read-out file: <spreadsheet>True</spreadsheet> in the
// settings' extended section, as read.
bool spreadsheetchosen(const ChoiceValues& choices);
bool spreadsheetchosen(const ToolState& state);
// The checkable menu entry: flips the choice in memory, as the other settings until a save.
void flipSpreadsheets(const Choices& choices, const OperatorLog& log);

// KAV.csv and data.csv of `folder` as KAV.xlsx and data.xlsx beside them, written on the disk
// thread, each reported in the log (saved, or the file error).
void writeJournalSheets(const std::string& folder, DiskWork& disk, const OperatorLog& log);

// Writes "<stamp>.xlsx" beside each read-out file once it is saved, when the operator chose so.
// The live weight it is given shows the scale's decimals, which the sheet's numbers keep.
class ReadoutSheets final : public ToolEvents {
  public:
    ReadoutSheets(const ChoiceValues& choices, const std::string& weight, DiskWork& disk,
                  OperatorLog log)
        : choices_(choices), weight_(weight), disk_(disk), log_(log) {}
    void readoutSaved(const ReadoutSaved& readout) override;

  private:
    const ChoiceValues& choices_;
    const std::string& weight_;
    DiskWork& disk_;
    OperatorLog log_;
};

}  // namespace kav
