// The recording window's script played back and every update kept by key.
#include "recording_window.h"

#include <stdexcept>

namespace kav::testing {

RecordingWindow::RecordingWindow() {
    for (const Element key : {Element::read, Element::del, Element::tara, Element::null,
                              Element::print, Element::add, Element::total}) {
        elements[key].enabled = false;
    }
}

void RecordingWindow::scriptInput(std::optional<WindowInput> input,
                                  std::map<Element, std::string> values) {
    WindowEvent event;
    event.input = input;
    std::map<Element, std::string> all = inputs;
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

void RecordingWindow::setText(Element key, const std::string& text) {
    if (key == failingKey) {
        throw std::runtime_error("window element " + std::string(elementKey(key)) + " is gone");
    }
    elements[key].text = text;
    updates.push_back(std::string(elementKey(key)) + ".text=" + text);
}

void RecordingWindow::prependText(Element key, const std::string& text) {
    elements[key].text.insert(0, text);
    updates.push_back(std::string(elementKey(key)) + ".prepend=" + text);
}

void RecordingWindow::setTextColor(Element key, const std::string& color) {
    elements[key].textColor = color;
    updates.push_back(std::string(elementKey(key)) + ".color=" + color);
}

void RecordingWindow::setBackground(Element key, const std::string& color) {
    elements[key].background = color;
    updates.push_back(std::string(elementKey(key)) + ".background=" + color);
}

void RecordingWindow::setEnabled(Element key, bool enabled) {
    elements[key].enabled = enabled;
    updates.push_back(std::string(elementKey(key)) + (enabled ? ".enabled" : ".disabled"));
}

void RecordingWindow::waitInDialog() {
    for (int i = 0; i < dialogSteps; ++i) {
        if (beforeDialogStep) {
            beforeDialogStep();
        }
        ++dialogStepsRun;
        runDialogStep();
    }
}

void RecordingWindow::messageBox(const std::string& title, const std::string& text) {
    messageBoxes.push_back(title + "|" + text);
    waitInDialog();
}

bool RecordingWindow::askYesNo(const std::string& title, const std::string& text) {
    questions.push_back(title + "|" + text);
    waitInDialog();
    return yesNoAnswer;
}

bool RecordingWindow::askYesNoDefaultNo(const std::string& title, const std::string& text) {
    questions.push_back(title + "|" + text);
    waitInDialog();
    return defaultNoAnswer;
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
    void setIntervalBackground(const std::string& color) override {
        window_.dialogBackgrounds.push_back("-loginterval-=" + color);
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
