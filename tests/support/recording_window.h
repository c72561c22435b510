#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/tool/window.h"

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
    void script(const std::string& name, std::map<std::string, std::string> values = {});
    void scriptTimeout() { script(""); }
    void scriptClose();

    WindowEvent read(int timeoutMs) override;
    void setText(const std::string& key, const std::string& text) override;
    void setTextColor(const std::string& key, const std::string& color) override;
    void setBackground(const std::string& key, const std::string& color) override;
    void setEnabled(const std::string& key, bool enabled) override;
    void refresh() override { ++refreshes; }
    void refreshLive() override { ++refreshes; }
    void prependText(const std::string& key, const std::string& text) override;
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

    const ElementState& operator[](const std::string& key) { return elements[key]; }

    std::map<std::string, std::string> inputs = {
        {"comport", "<please choose>"}, {"-channel-", "01"}, {"folder", "."}};
    std::map<std::string, ElementState> elements;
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
    std::string failingKey;
    // Each dialog (message box, question, datalogger dialog) stays open for this many steps of
    // the line before it is answered; `beforeDialogStep` runs before each (a test pulls the
    // device there). A step that asks the dialogs to close ends the wait.
    int dialogSteps = 0;
    std::function<void()> beforeDialogStep;
    int dialogStepsRun = 0;

    // Runs the steps of the line as an open dialog does; false when a step closed it.
    bool waitInDialog();

  private:
    std::deque<WindowEvent> script_;
};

}  // namespace kav::testing
