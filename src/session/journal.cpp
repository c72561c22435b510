#include "journal.h"

#include "core/tool/tool.h"
#include "records/csv_file.h"
#include "records/file_reports.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// Date, time and scale number: the cells every journal row begins with.
std::string rowStart(const Tool& tool) {
    const std::tm now = tool.clock.localTime(tool.clock.now());
    return formatTime(now, "%Y-%m-%d") + " " + formatTime(now, "%H:%M:%S") + " " +
           tool.state.scalenumber;
}

// The display holds a word for a second; nothing else runs meanwhile.
void showWord(Tool& tool, const char* word) {
    tool.window.setText(Element::weight, word);
    tool.window.refresh();
    tool.clock.pause(displayhold);
}

}  // namespace

void action_print(Tool& tool) {
    ToolState& state = tool.state;
    if (!state.total.isZero()) {
        tool.log(_("Error: save total-weight first"));
        return;
    }
    try {
        const Row row = cellsOf(rowStart(tool) + " " + state.weight + " " + state.taraweight);
        FileMark mark = appendRows(state.settings.get("folder"), journalfilename, {row});
        const std::string path = mark.file;
        // Told with the row, not after the display's second: a tool killed meanwhile keeps
        // the row in the history as in the file.
        state.events.journalWritten({"print", {row}, std::move(mark)});
        showWord(tool, "PRINT");
        reportsaved(tool, path);
    } catch (const CsvError& failure) {
        reportfileerror(tool, failure);
    }
}

void action_add(Tool& tool) {
    ToolState& state = tool.state;
    const auto weight = Decimal::parse(state.weight);
    if (!weight) {
        tool.log(_("Add:") + " \"" + state.weight + "\" " + _("is not a weight, nothing added"));
        return;
    }
    tool.window.setBackground(Element::flagAdd, "#FF0");
    state.total = state.total + *weight;
    state.add.push_back(state.weight);
    showWord(tool, "ADD");
    if (!state.total.isZero()) {
        tool.window.setEnabled(Element::total, true);
        tool.window.setEnabled(Element::print, false);
    }
    const std::string unit = state.settings.get("unit");
    tool.log("Add " + state.weight + unit + " (Total: " + state.total.text() + unit + ")");
}

void action_total(Tool& tool) {
    ToolState& state = tool.state;
    tool.window.setBackground(Element::flagAdd, "#000");
    tool.log("Total: " + state.total.text() + state.settings.get("unit"));
    showWord(tool, "TOTAL");
    try {
        std::vector<Row> rows = {cellsOf(rowStart(tool) + " " + state.total.text())};
        for (std::size_t item = 0; item < state.add.size(); ++item) {
            rows.push_back(cellsOf("  " + std::to_string(item + 1) + " " + state.add[item]));
        }
        FileMark mark = appendRows(state.settings.get("folder"), journalfilename, rows);
        state.events.journalWritten({"total", std::move(rows), mark});
        reportsaved(tool, mark.file);
        state.total = {};
        state.add.clear();
        tool.window.setEnabled(Element::print, true);
        tool.window.setEnabled(Element::total, false);
    } catch (const CsvError& failure) {
        reportfileerror(tool, failure);
        // The sum is still open, so its lamp stays lit.
        if (!state.add.empty()) {
            tool.window.setBackground(Element::flagAdd, "#FF0");
        }
    }
}

}  // namespace kav
