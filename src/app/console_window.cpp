// The console's Window: its queued buttons, its waits that bytes or a signal end, its log lines.
#include "app/console_window.h"

#include <QTimer>
#include <sstream>

#include "core/tool/clock.h"
#include "format/local_time.h"

namespace kav {

namespace {

// A dialog with nobody to fill it in: it closes at its first wait, changing nothing.
class ClosedDialog : public DataloggerDialog {
  public:
    explicit ClosedDialog(const DataloggerDialogLayout& layout)
        : interval_(layout.interval), onlyAfterMotion_(layout.onlyAfterMotion) {}
    DataloggerDialogEvent read(int) override { return {true, interval_, onlyAfterMotion_}; }
    void setIntervalBackground(const std::string&) override {}

  private:
    std::string interval_;
    bool onlyAfterMotion_;
};

}  // namespace

ConsoleWindow::ConsoleWindow(const Clock& clock, std::FILE* logStream, Answers answers)
    : clock_(clock), stream_(logStream), answers_(answers) {}

void ConsoleWindow::push(Element key) {
    events_.push_back(key);
    wake();
}

void ConsoleWindow::setInputPending(std::function<bool()> bytesWaiting) {
    bytesWaiting_ = std::move(bytesWaiting);
}

void ConsoleWindow::wake() {
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

void ConsoleWindow::requestClose() {
    closeRequested_ = true;
    wake();
}

WindowEvent ConsoleWindow::read(int timeoutMs) {
    WindowEvent event;
    if (closeRequested_) {
        event.closed = true;
        return event;
    }
    const bool portReady = bytesWaiting_ && bytesWaiting_();
    if (events_.empty() && !portReady) {
        // The publisher's notices and the port's readyRead come through Qt's events.
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
    }
    if (!events_.empty()) {
        event.input = events_.front();
        events_.pop_front();
    }
    event.values = values_;
    return event;
}

void ConsoleWindow::setText(Element key, const std::string& text) {
    // The log pane is set whole only for its first line (or the start message): every line of
    // it is news, oldest first.
    if (key != Element::message) {
        return;
    }
    std::vector<std::string> newestFirst;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        newestFirst.push_back(line);
    }
    for (auto line = newestFirst.rbegin(); line != newestFirst.rend(); ++line) {
        write(*line);
    }
}

void ConsoleWindow::prependText(Element key, const std::string& text) {
    if (key == Element::message) {
        setText(key, text);
    }
}

void ConsoleWindow::messageBox(const std::string& title, const std::string& text) {
    write(title + ": " + text);
}

bool ConsoleWindow::askYesNo(const std::string& title, const std::string& text) {
    write(title + ": " + text + " " + (answers_.exitAnyway ? "yes" : "no"));
    return answers_.exitAnyway;
}

bool ConsoleWindow::askYesNoDefaultNo(const std::string& title, const std::string& text) {
    write(title + ": " + text + " " + (answers_.deleteAll ? "yes" : "no"));
    return answers_.deleteAll;
}

std::unique_ptr<DataloggerDialog> ConsoleWindow::openDataloggerDialog(
    const DataloggerDialogLayout& layout) {
    return std::make_unique<ClosedDialog>(layout);
}

void ConsoleWindow::write(const std::string& text) {
    std::string flat = text;
    // One event, one line: a multi-line question or message stays on its line.
    for (char& c : flat) {
        if (c == '\n') {
            c = ' ';
        }
    }
    lines_.push_back(flat);
    ++written_;
    if (lines_.size() > keptLines) {
        lines_.pop_front();
    }
    const double now = clock_.now();
    std::fprintf(stream_, "%s %s\n", isoLocalTime(now, clock_.localTime(now)).c_str(),
                 flat.c_str());
    std::fflush(stream_);
}

}  // namespace kav
