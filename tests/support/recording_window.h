// A window without widgets for tests: a script of events in, every update recorded out.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/tool/window.h"

namespace kav {

// Elements print by their key in test messages.
inline std::ostream& operator<<(std::ostream& out, Element element) {
    return out << elementKey(element);
}

}  // namespace kav

namespace kav::testing {

// What one element shows, as the tool last set it.
struct ElementState {
    std::string text;
    std::string textColor;
    std::string background;
    bool enabled = true;
};

// A window without widgets: plays a script of events and records every update by key.
// When the script runs out it reports the window as closed, so a loop always ends.
class RecordingWindow : public Window {
  public:
    RecordingWindow();

    // Queues an event with the given input values (the defaults below where not given).
    void script(Element pressed, std::map<Element, std::string> values = {}) {
        scriptInput(pressed, std::move(values));
    }
    void script(MenuEntry chosen, std::map<Element, std::string> values = {}) {
        scriptInput(chosen, std::move(values));
    }
    // A wait that times out: nothing fired.
    void scriptTimeout(std::map<Element, std::string> values = {}) {
        scriptInput(std::nullopt, std::move(values));
    }
    void scriptClose();

    WindowEvent read(int timeoutMs) override;
    void setText(Element key, const std::string& text) override;
    void setTextColor(Element key, const std::string& color) override;
    void setBackground(Element key, const std::string& color) override;
    void setEnabled(Element key, bool enabled) override;
    void refresh() override { ++refreshes; }
    void refreshLive() override { ++refreshes; }
    void prependText(Element key, const std::string& text) override;
    void close() override { closed = true; }
    void messageBox(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    bool askYesNoDefaultNo(const std::string& title, const std::string& text) override;
    void openWeightChart() override { ++chartsOpened; }
    bool openFolder(const std::string& folder) override {
        foldersOpened.push_back(folder);
        return folderOpens;
    }
    // Plays `dialogScript`, then reports the dialog closed.
    std::unique_ptr<DataloggerDialog> openDataloggerDialog(
        const DataloggerDialogLayout& layout) override;

    const ElementState& operator[](Element key) { return elements[key]; }

    std::map<Element, std::string> inputs = {
        {Element::comport, "<please choose>"}, {Element::channel, "01"}, {Element::folder, "."}};
    std::map<Element, ElementState> elements;
    std::vector<std::string> updates;  // "key.text=value" in order
    std::vector<std::string> messageBoxes;
    std::vector<std::string> questions;
    std::vector<std::string> foldersOpened;
    bool folderOpens = true;
    int chartsOpened = 0;
    bool yesNoAnswer = false;
    // The answer to questions with No as the default: tests that press Delete mean it.
    bool defaultNoAnswer = true;
    int refreshes = 0;
    int waits = 0;
    bool closed = false;
    std::deque<DataloggerDialogEvent> dialogScript;
    std::vector<DataloggerDialogLayout> dialogsOpened;
    std::vector<std::string> dialogBackgrounds;
    // Updates of this element fail, as they do when the window is gone.
    std::optional<Element> failingKey;
    // Each dialog (message box, question, datalogger dialog) stays open for this many steps of
    // the line before it is answered; `beforeDialogStep` runs before each (a test pulls the
    // device there).
    int dialogSteps = 0;
    std::function<void()> beforeDialogStep;
    int dialogStepsRun = 0;

  private:
    // Runs the steps of the line as an open dialog does.
    void waitInDialog();

    void scriptInput(std::optional<WindowInput> input, std::map<Element, std::string> values);

    std::deque<WindowEvent> script_;
};

}  // namespace kav::testing
