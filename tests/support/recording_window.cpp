#include "recording_window.h"

#include <stdexcept>

namespace kav::testing {

RecordingWindow::RecordingWindow() {
    for (const char* key : {"-read-", "-del-", "-tara-", "-null-", "-print-", "-add-", "-total-"}) {
        elements[key].enabled = false;
    }
}

void RecordingWindow::script(const std::string& name, std::map<std::string, std::string> values) {
    WindowEvent event;
    event.name = name;
    std::map<std::string, std::string> all = inputs;
    for (auto& [key, value] : values) {
        all[key] = value;
    }
    event.values = all;
    script_.push_back(event);
}

void RecordingWindow::scriptClose() {
    WindowEvent event;
    event.closed = true;
    script_.push_back(event);
}

WindowEvent RecordingWindow::read(int) {
    ++waits;
    if (script_.empty()) {
        WindowEvent closedEvent;
        closedEvent.closed = true;
        return closedEvent;
    }
    WindowEvent event = script_.front();
    script_.pop_front();
    return event;
}

void RecordingWindow::setText(const std::string& key, const std::string& text) {
    if (key == failingKey) {
        throw std::runtime_error("window element " + key + " is gone");
    }
    elements[key].text = text;
    updates.push_back(key + ".text=" + text);
}

void RecordingWindow::prependText(const std::string& key, const std::string& text) {
    elements[key].text.insert(0, text);
    updates.push_back(key + ".prepend=" + text);
}

void RecordingWindow::setTextColor(const std::string& key, const std::string& color) {
    elements[key].textColor = color;
    updates.push_back(key + ".color=" + color);
}

void RecordingWindow::setBackground(const std::string& key, const std::string& color) {
    elements[key].background = color;
    updates.push_back(key + ".background=" + color);
}

void RecordingWindow::setEnabled(const std::string& key, bool enabled) {
    elements[key].enabled = enabled;
    updates.push_back(key + (enabled ? ".enabled" : ".disabled"));
}

bool RecordingWindow::waitInDialog() {
    for (int i = 0; i < dialogSteps; ++i) {
        if (beforeDialogStep) {
            beforeDialogStep();
        }
        ++dialogStepsRun;
        if (!runDialogStep()) {
            return false;
        }
    }
    return true;
}

void RecordingWindow::messageBox(const std::string& title, const std::string& text) {
    messageBoxes.push_back(title + "|" + text);
    waitInDialog();
}

bool RecordingWindow::askYesNo(const std::string& title, const std::string& text) {
    questions.push_back(title + "|" + text);
    return waitInDialog() && yesNoAnswer;
}

bool RecordingWindow::askYesNoDefaultNo(const std::string& title, const std::string& text) {
    questions.push_back(title + "|" + text);
    return waitInDialog() && defaultNoAnswer;
}

}  // namespace kav::testing

namespace kav::testing {

namespace {

class ScriptedDialog : public DataloggerDialog {
  public:
    explicit ScriptedDialog(RecordingWindow& window) : window_(window) {}

    DataloggerDialogEvent read(int) override {
        if (window_.dialogScript.empty()) {
            return {true, {}, false};
        }
        DataloggerDialogEvent event = window_.dialogScript.front();
        window_.dialogScript.pop_front();
        return event;
    }
    void setBackground(const std::string& key, const std::string& color) override {
        window_.dialogBackgrounds.push_back(key + "=" + color);
    }

  private:
    RecordingWindow& window_;
};

}  // namespace

std::unique_ptr<DataloggerDialog> RecordingWindow::openDataloggerDialog(
    const DataloggerDialogLayout& layout) {
    dialogsOpened.push_back(layout);
    waitInDialog();
    return std::make_unique<ScriptedDialog>(*this);
}

}  // namespace kav::testing
