// The Window of a run without a screen: log lines to a stream, questions answered beforehand.
#pragma once

#include <QEventLoop>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/tool/window.h"

namespace kav {

class Clock;

// The Window of a run without a screen (a service, a command-line action): the operator's log
// lines go to a stream, one a line with an ISO 8601 time; the input elements hold what the
// settings say; questions are answered as the command line decided beforehand.
class ConsoleWindow : public Window {
  public:
    // What the console answers when the loop would ask the operator.
    struct Answers {
        // "Exit anyway?" with read-out rows no place took: nobody is there to keep the tool
        // running for them, and a service manager wants it gone.
        bool exitAnyway = true;
        // The question before Delete all Data: only the command line's --delete says yes.
        bool deleteAll = false;
    };

    ConsoleWindow(const Clock& clock, std::FILE* logStream, Answers answers);

    // The values of the port, channel and folder fields that every event carries.
    void setValues(std::map<Element, std::string> values) { values_ = std::move(values); }
    // Queues a button as if it had been pressed.
    void push(Element key);
    // Whether bytes wait on the port: a read returns at once then.
    void setInputPending(std::function<bool()> bytesWaiting);
    // Ends a wait early (bytes arrived, a signal came).
    void wake();
    // From now on every read reports the window closed, as the operator's Exit would.
    void requestClose();
    // The newest operator log lines (at most `keptLines`), oldest first: a run of hours must
    // not keep them all.
    static constexpr std::size_t keptLines = 64;
    const std::deque<std::string>& logLines() const { return lines_; }
    // All lines written so far, kept or not.
    std::size_t linesWritten() const { return written_; }

    WindowEvent read(int timeoutMs) override;
    void setText(Element key, const std::string& text) override;
    void setTextColor(Element, const std::string&) override {}
    void setBackground(Element, const std::string&) override {}
    void setEnabled(Element, bool) override {}
    void refresh() override {}
    void refreshLive() override {}
    void prependText(Element key, const std::string& text) override;
    void close() override {}
    void messageBox(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    bool askYesNoDefaultNo(const std::string& title, const std::string& text) override;
    bool openFolder(const std::string&) override { return false; }
    void openWeightChart() override {}
    std::unique_ptr<DataloggerDialog> openDataloggerDialog(
        const DataloggerDialogLayout& layout) override;

  private:
    void write(const std::string& text);

    const Clock& clock_;
    std::FILE* stream_;
    Answers answers_;
    std::map<Element, std::string> values_;
    std::deque<Element> events_;
    std::function<bool()> bytesWaiting_;
    QEventLoop* waiting_ = nullptr;
    bool closeRequested_ = false;
    std::deque<std::string> lines_;
    std::size_t written_ = 0;
};

}  // namespace kav
