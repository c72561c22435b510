// The journal's rows on the disk thread, the word the display holds, and the sum Add keeps.
#include "journal.h"

#include <algorithm>
#include <memory>

#include "records/csv_file.h"
#include "records/file_reports.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// Date, time and scale number: the cells every journal row begins with.
std::string rowStart(const SessionRoom& room) {
    const std::tm now = room.wire.clock.localTime(room.wire.clock.now());
    return formatTime(now, "%Y-%m-%d") + " " + formatTime(now, "%H:%M:%S") + " " +
           room.line.scalenumber;
}

// The display holds a word for a second; nothing else runs meanwhile.
void showWord(const SessionRoom& room, const char* word) {
    room.window.setText(Element::weight, word);
    room.window.refresh();
    room.wire.clock.pause(displayhold);
}

}  // namespace

void action_print(const SessionRoom& room) {
    printRow(room, {});
}

void printRow(const SessionRoom& room, std::function<void(bool written)> written) {
    LineSession& line = room.line;
    if (!line.total.isZero()) {
        room.log.log(_("Error: save total-weight first"));
        if (written) {
            written(false);
        }
        return;
    }
    const Row row = cellsOf(rowStart(room) + " " + line.weight + " " + line.taraweight);
    const std::string folder = room.settings.get("folder");
    auto mark = std::make_shared<FileMark>();
    // The history's entry and "data saved in" come once the row is on the disk: a tool killed
    // or a power cut meanwhile keeps the row in the history as in the file, or neither.
    room.disk.run([mark, folder, row] { *mark = appendRows(folder, journalfilename, {row}); },
                  [room, mark, row, written](std::exception_ptr failure) {
                      if (failure) {
                          reportfileerror(room.log, failure);
                          if (written) {
                              written(false);
                          }
                          return;
                      }
                      const std::string path = mark->file;
                      room.events.journalWritten({"print", {row}, std::move(*mark)});
                      showWord(room, "PRINT");
                      reportsaved(room.log, path);
                      if (written) {
                          written(true);
                      }
                  });
}

void action_add(const SessionRoom& room) {
    LineSession& line = room.line;
    const auto weight = Decimal::parse(line.weight);
    if (!weight) {
        room.log.log(_("Add:") + " \"" + line.weight + "\" " + _("is not a weight, nothing added"));
        return;
    }
    room.window.setBackground(Element::flagAdd, "#FF0");
    line.total = line.total + *weight;
    line.add.push_back(line.weight);
    showWord(room, "ADD");
    if (!line.total.isZero()) {
        room.window.setEnabled(Element::total, true);
        room.window.setEnabled(Element::print, false);
    }
    const std::string unit = room.settings.get("unit");
    room.log.log("Add " + line.weight + unit + " (Total: " + line.total.text() + unit + ")");
}

// The sum without the items a Total wrote: empty, unless Add came while the disk took them.
void closeSum(LineSession& line, std::size_t written) {
    line.add.erase(line.add.begin(), line.add.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(written, line.add.size())));
    line.total = {};
    for (const std::string& item : line.add) {
        if (const auto weight = Decimal::parse(item)) {
            line.total = line.total + *weight;
        }
    }
}

void action_total(const SessionRoom& room) {
    LineSession& line = room.line;
    room.window.setBackground(Element::flagAdd, "#000");
    room.log.log("Total: " + line.total.text() + room.settings.get("unit"));
    showWord(room, "TOTAL");
    std::vector<Row> rows = {cellsOf(rowStart(room) + " " + line.total.text())};
    for (std::size_t item = 0; item < line.add.size(); ++item) {
        rows.push_back(cellsOf("  " + std::to_string(item + 1) + " " + line.add[item]));
    }
    const std::string folder = room.settings.get("folder");
    const std::size_t written = line.add.size();
    auto mark = std::make_shared<FileMark>();
    // No second Total of the same sum while the disk takes the first.
    room.window.setEnabled(Element::total, false);
    room.disk.run([mark, folder, rows] { *mark = appendRows(folder, journalfilename, rows); },
                  [room, mark, rows, written](std::exception_ptr failure) {
                      LineSession& line = room.line;
                      if (failure) {
                          reportfileerror(room.log, failure);
                          // The sum is still open, so its lamp stays lit and Total stays at hand.
                          if (!line.add.empty()) {
                              room.window.setBackground(Element::flagAdd, "#FF0");
                          }
                          room.window.setEnabled(Element::total, !line.total.isZero());
                          return;
                      }
                      const std::string path = mark->file;
                      room.events.journalWritten({"total", rows, std::move(*mark)});
                      reportsaved(room.log, path);
                      closeSum(line, written);
                      const bool open = !line.total.isZero();
                      room.window.setEnabled(Element::print, !open);
                      room.window.setEnabled(Element::total, open);
                      if (!line.add.empty()) {
                          room.window.setBackground(Element::flagAdd, "#FF0");
                      }
                  });
}

}  // namespace kav
