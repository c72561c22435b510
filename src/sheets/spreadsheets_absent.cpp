// The spreadsheets of a build without libxlsxwriter: none is ever chosen or written; the menu
// entries tell the operator so instead, as the About box does.
#include "core/tool/tool.h"
#include "settings/catalog.h"
#include "sheets/spreadsheets.h"

namespace kav {

namespace {

void tellNoSpreadsheets(Tool& tool) {
    tool.debug("No spreadsheets in this build");
    tool.log(_("This build writes no spreadsheets."));
}

}  // namespace

bool spreadsheetchosen(const ToolState&) {
    return false;
}

void togglespreadsheet(Tool& tool) {
    tellNoSpreadsheets(tool);
}

void writejournalsheets(Tool& tool) {
    tellNoSpreadsheets(tool);
}

void ReadoutSheets::readoutSaved(const ReadoutSaved&) {}

}  // namespace kav
