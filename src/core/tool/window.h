// The window seam: its elements, menu entries, events and dialogs, as the main loop sees the GUI.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kav {

// The window's elements: what the handlers update, and the buttons and input fields that report
// themselves as events.
enum class Element {
    weight,
    ready,
    pulsegraph,
    flagTara,
    flagAdd,
    comport,
    connect,
    channel,
    read,
    del,
    folder,
    browser,
    tara,
    null,
    print,
    add,
    total,
    message,
    status,
    // In the status line while a read-out runs: enabled is shown.
    stop,
};

// The menu entries: an event names the entry, whatever its label in the installed language.
enum class MenuEntry {
    saveSettings,
    changeUnit,
    datalogger,
    weightChart,
    reconnect,
    spreadsheet,
    writeSheets,
    connections,
    openFolder,
    exit,
    about,
    english,
    german,
};

// An element's key as the tool first named it ("-connect-", "weight"), for messages and tests.
std::string_view elementKey(Element element);

// What fired: a button or an input field that changed, or a menu entry.
using WindowInput = std::variant<Element, MenuEntry>;

// One result of waiting on the window: what fired, or nothing when the wait timed out. `values`
// holds the input elements (comport, channel, folder) unless the window was closed.
struct WindowEvent {
    std::optional<WindowInput> input;
    bool closed = false;
    std::optional<std::map<Element, std::string>> values;

    bool is(Element element) const { return !closed && input == WindowInput(element); }
    bool is(MenuEntry entry) const { return !closed && input == WindowInput(entry); }
    std::string value(Element key) const {
        if (!values) {
            return {};
        }
        const auto found = values->find(key);
        return found == values->end() ? std::string{} : found->second;
    }
};

// The texts of the window that depend on the language, looked up before the window is built.
struct WindowTexts {
    std::string settingsMenu, saveSettings, changeUnit, datalogger, exit;
    std::string helpMenu, about;
    std::string languageMenu, english, german;
    std::string weightFrame, connectionFrame, channelFrame, pathFrame, remoteFrame, logFrame;
    std::string connect, channelLabel, readData, deleteData, browse;
    std::string tara, null, print, add, total;
    // The lamps' legend: "ready", "pulsegraph", "-flag-tara-", "-flag-add-".
    std::string stable, data, tareActive, sumOpen;
    std::string reconnect, openFolder, weightChart;
    std::string fullScreen;  // the view of the weight and lamps alone
    std::string spreadsheet, writeSheets;
    std::string stop;         // the read-out's Stop button
    std::string connections;  // "Connections…"
    // The answers of a yes/no question.
    std::string yes, no;
};

// Everything the window shows when it is first built.
struct WindowSetup {
    std::string title;
    std::string iconPath;
    std::vector<std::string> portList;
    std::string comport;
    std::string channel;
    std::string folder;
    std::string message;
    bool reconnect = false;    // the menu entry "Reconnect automatically" is checked
    bool spreadsheet = false;  // the menu entry of spreadsheets beside read-outs is checked
    WindowTexts texts;
};

// What the datalogger dialog shows when it opens.
struct DataloggerDialogLayout {
    std::string title;
    std::string iconPath;
    std::string intervalLabel;  // "Log data every x second in data.csv:"
    std::string xLabel;         // "x="
    std::string motionLabel;    // "Log only after motion"
    std::string ok;
    std::vector<std::string> intervals;
    std::string interval;  // shown in the drop-down
    bool onlyAfterMotion = false;
};

// One wait on the dialog: whether it is to close, and its element values.
struct DataloggerDialogEvent {
    bool done = false;  // OK pressed or the dialog closed
    std::string interval;
    bool onlyAfterMotion = false;
};

// The modal datalogger dialog; it closes when the object is destroyed.
class DataloggerDialog {
  public:
    virtual ~DataloggerDialog() = default;
    virtual DataloggerDialogEvent read(int timeoutMs) = 0;
    // The interval field's background: white for a choice, red for typed text that is none.
    virtual void setIntervalBackground(const std::string& color) = 0;
};

// One setting in the settings dialog: its key is the element's path ("feed/port").
struct SettingsDialogField {
    std::string key;
    std::string group;  // the box it stands in: "HTTP feed"
    std::string label;
    std::string value;  // the text in force; "True" or "False" for a check box
    bool yesNo = false;
    std::string placeholder;  // shown in an empty field: what the tool takes without it
};

// What the settings dialog shows when it opens.
struct SettingsDialogLayout {
    std::string title;
    std::string iconPath;
    std::vector<SettingsDialogField> fields;
    // A note beside each group: when its changes take effect.
    std::map<std::string, std::string> groupNotes;
    std::string save, cancel;
};

// One wait on the settings dialog: what fired and the fields' values by key.
struct SettingsDialogEvent {
    bool done = false;   // closed or cancelled: nothing is taken
    bool saved = false;  // Save pressed: the dialog stays open until its values are taken
    std::map<std::string, std::string> values;
};

// The modal settings dialog; it closes when the object is destroyed.
class SettingsDialog {
  public:
    virtual ~SettingsDialog() = default;
    virtual SettingsDialogEvent read(int timeoutMs) = 0;
    // What is wrong with a field's value, beside it; empty clears it. A key that names no
    // field goes into the dialog's own line.
    virtual void setProblem(const std::string& key, const std::string& text) = 0;
};

// The one thing the main loop and the handlers see of the GUI.
class Window {
  public:
    virtual ~Window() = default;

    // The line's own work, run by the window about every 100 ms and whenever bytes arrive
    // while one of its dialogs waits for the operator (a question, the About box, the datalogger
    // dialog, the folder chooser, a context menu): the line, and everything fed from it, never
    // waits for an answer. None by default: a window that never waits needs none.
    void setDialogStep(std::function<void()> step) { dialogStep_ = std::move(step); }

    virtual WindowEvent read(int timeoutMs) = 0;

    virtual void setText(Element key, const std::string& text) = 0;
    virtual void setTextColor(Element key, const std::string& color) = 0;
    virtual void setBackground(Element key, const std::string& color) = 0;
    virtual void setEnabled(Element key, bool enabled) = 0;

    // Draws pending changes now; cheap when nothing changed.
    virtual void refresh() = 0;
    // The refresh of the receive engine at a frame's end: draws pending changes unless the
    // window was drawn a moment ago (a screen shows no more anyway).
    virtual void refreshLive() = 0;
    // Puts text in front of what an element shows (the log pane's newest line); the log pane
    // keeps its newest `maxloglines` lines.
    virtual void prependText(Element key, const std::string& text) = 0;
    virtual void close() = 0;

    virtual void messageBox(const std::string& title, const std::string& text) = 0;
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
    // A question before something that cannot be undone: No is the default and Escape's answer,
    // so Enter or a stray key loses nothing.
    virtual bool askYesNoDefaultNo(const std::string& title, const std::string& text) = 0;
    // Shows a folder in the desktop's file manager; false when none took it.
    virtual bool openFolder(const std::string& folder) = 0;
    // Opens the window with the live weight over time, or brings it to the front.
    virtual void openWeightChart() = 0;
    virtual std::unique_ptr<DataloggerDialog> openDataloggerDialog(
        const DataloggerDialogLayout& layout) = 0;
    // None by default: a window without one leaves the settings to the file.
    virtual std::unique_ptr<SettingsDialog> openSettingsDialog(const SettingsDialogLayout&) {
        return nullptr;
    }
    // A checkable menu entry's check mark, where a change came from elsewhere than the entry.
    virtual void setChecked(MenuEntry, bool) {}

  protected:
    // For the windows' dialogs: one step of the line.
    void runDialogStep() {
        if (dialogStep_) {
            dialogStep_();
        }
    }

  private:
    std::function<void()> dialogStep_;
};

}  // namespace kav
