// The spreadsheets of a build without libxlsxwriter: none is ever chosen or written; the menu
// entries tell the operator so instead, as the About box does.
#include "settings/catalog.h"
#include "sheets/spreadsheets.h"

namespace kav {

namespace {

void tellNoSpreadsheets(const OperatorLog& log) {
    log.debug("No spreadsheets in this build");
    log.log(_("This build writes no spreadsheets."));
}

}  // namespace

bool spreadsheetchosen(const ChoiceValues&) {
    return false;
}

bool spreadsheetchosen(const ToolState&) {
    return false;
}

void flipSpreadsheets(const Choices&, const OperatorLog& log) {
    tellNoSpreadsheets(log);
}

void writeJournalSheets(const std::string&, DiskWork&, const OperatorLog& log) {
    tellNoSpreadsheets(log);
}

void ReadoutSheets::readoutSaved(const ReadoutSaved&) {}

}  // namespace kav
