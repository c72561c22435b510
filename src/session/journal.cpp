#include "journal.h"

#include <algorithm>
#include <memory>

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
    const Row row = cellsOf(rowStart(tool) + " " + state.weight + " " + state.taraweight);
    const std::string folder = state.settings.get("folder");
    auto mark = std::make_shared<FileMark>();
    // The history's entry and "data saved in" come once the row is on the disk: a tool killed
    // or a power cut meanwhile keeps the row in the history as in the file, or neither.
    state.disk.run([mark, folder, row] { *mark = appendRows(folder, journalfilename, {row}); },
                   [&tool, mark, row](std::exception_ptr failure) {
                       if (failure) {
                           reportfileerror(tool, failure);
                           return;
                       }
                       const std::string path = mark->file;
                       tool.state.events.journalWritten({"print", {row}, std::move(*mark)});
                       showWord(tool, "PRINT");
                       reportsaved(tool, path);
                   });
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

// The sum without the items a Total wrote: empty, unless Add came while the disk took them.
void closeSum(ToolState& state, std::size_t written) {
    state.add.erase(state.add.begin(), state.add.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               written, state.add.size())));
    state.total = {};
    for (const std::string& item : state.add) {
        if (const auto weight = Decimal::parse(item)) {
            state.total = state.total + *weight;
        }
    }
}

void action_total(Tool& tool) {
    ToolState& state = tool.state;
    tool.window.setBackground(Element::flagAdd, "#000");
    tool.log("Total: " + state.total.text() + state.settings.get("unit"));
    showWord(tool, "TOTAL");
    std::vector<Row> rows = {cellsOf(rowStart(tool) + " " + state.total.text())};
    for (std::size_t item = 0; item < state.add.size(); ++item) {
        rows.push_back(cellsOf("  " + std::to_string(item + 1) + " " + state.add[item]));
    }
    const std::string folder = state.settings.get("folder");
    const std::size_t written = state.add.size();
    auto mark = std::make_shared<FileMark>();
    // No second Total of the same sum while the disk takes the first.
    tool.window.setEnabled(Element::total, false);
    state.disk.run([mark, folder, rows] { *mark = appendRows(folder, journalfilename, rows); },
                   [&tool, mark, rows, written](std::exception_ptr failure) {
                       ToolState& state = tool.state;
                       if (failure) {
                           reportfileerror(tool, failure);
                           // The sum is still open, so its lamp stays lit and Total stays at hand.
                           if (!state.add.empty()) {
                               tool.window.setBackground(Element::flagAdd, "#FF0");
                           }
                           tool.window.setEnabled(Element::total, !state.total.isZero());
                           return;
                       }
                       const std::string path = mark->file;
                       state.events.journalWritten({"total", rows, std::move(*mark)});
                       reportsaved(tool, path);
                       closeSum(state, written);
                       const bool open = !state.total.isZero();
                       tool.window.setEnabled(Element::print, !open);
                       tool.window.setEnabled(Element::total, open);
                       if (!state.add.empty()) {
                           tool.window.setBackground(Element::flagAdd, "#FF0");
                       }
                   });
}

}  // namespace kav
