// The main window on Qt Widgets: the tool's Window.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QRect>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tool/window.h"
#include "ui/file_manager.h"

class QEventLoop;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QAction;
class QDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QUrl;
class QPushButton;

namespace kav {

class Lamp;
class WeightChart;
class WeightPanel;

// The main window on Qt Widgets. Widget signals are queued as events; `read` runs a local
// event loop until an event arrives, the time-out passes or bytes wait on the open port.
class QtWindow : public QMainWindow, public Window {
  public:
    explicit QtWindow(const WindowSetup& setup);

    WindowEvent read(int timeoutMs) override;
    void setText(Element key, const std::string& text) override;
    void setTextColor(Element key, const std::string& color) override;
    void setBackground(Element key, const std::string& color) override;
    void setEnabled(Element key, bool enabled) override;
    void refresh() override;
    void refreshLive() override;
    void prependText(Element key, const std::string& text) override;
    void close() override;
    void messageBox(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    bool askYesNoDefaultNo(const std::string& title, const std::string& text) override;
    bool openFolder(const std::string& folder) override;
    void openWeightChart() override;
    // The chart listens from the start, so it opens with the recent past: the tool's events
    // go to it.
    WeightChart& weightChart() { return *chart_; }
    std::unique_ptr<DataloggerDialog> openDataloggerDialog(
        const DataloggerDialogLayout& layout) override;
    std::unique_ptr<SettingsDialog> openSettingsDialog(const SettingsDialogLayout& layout) override;
    void setChecked(MenuEntry entry, bool checked) override;

    // Tells the window whether bytes wait on the port, so that a wait can end early.
    void setInputPending(std::function<bool()> bytesWaiting);
    // Ends a running wait: called when bytes arrive on the port.
    void wake();
    // Runs `step` once, right after the window's first paint: start-up work the first picture
    // does not need.
    void afterFirstPaint(std::function<void()> step);
    // The entries of the port drop-down; the text in its field stays.
    void setPortList(const std::vector<std::string>& entries);
    // How a folder is shown: the desktop's file manager, or a recorder in tests.
    void setFolderOpener(std::function<bool(const QUrl&)> opener);

    // The widget behind an element key, for tests and screenshots.
    QWidget* element(Element key) const;
    // The datalogger dialog while it is open, for tests.
    QDialog* openDialog() const { return openDialog_; }
    // The folder field's context menu while it is open, for tests.
    QMenu* folderMenu() const { return folderMenu_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void build(const WindowSetup& setup);
    void watchForStop();
    void buildMenus(const WindowSetup& setup);
    QWidget* weightRow(const WindowSetup& setup);
    QWidget* connectionRow(const WindowSetup& setup);
    QWidget* channelRow(const WindowSetup& setup);
    QWidget* pathRow(const WindowSetup& setup);
    QWidget* remoteRow(const WindowSetup& setup);
    QWidget* logRow(const WindowSetup& setup);
    QPushButton* button(Element key, const std::string& label, int widthChars,
                        bool reportsKey = true);
    // One element of the window, with what it shows as far as only this window changes it:
    // a change is handed to Qt only when it changes something, after a single look-up.
    struct Shown {
        QWidget* widget = nullptr;
        bool input = false;      // a text field: its background is the Base role
        bool fixedText = false;  // a label or a button: its text changes only through setText
        bool dimLetter = false;  // a T or A lamp: a dark lamp keeps its letter in dim grey
        Lamp* lamp = nullptr;    // a lamp paints its colours itself
        bool shownTextKnown = false;
        std::string shownText;
        std::string background;
        std::string textColor;
    };

    // Held while one of the window's dialogs waits for the operator: the line's step runs
    // every `dialogStepMs` and when bytes arrive (see Window::setDialogStep).
    class DialogWait {
      public:
        explicit DialogWait(QtWindow& window);
        ~DialogWait();
        DialogWait(const DialogWait&) = delete;
        DialogWait& operator=(const DialogWait&) = delete;

      private:
        QtWindow& window_;
    };
    void stepWhileDialog();
    // Keeps a dialog a handler opened counted as open (the line steps on) until it is gone.
    void holdOpen(QDialog* dialog);

    void push(WindowInput event);
    void addElement(Element key, QWidget* widget);
    Shown& entry(Element key);
    void setColor(Shown& shown, int role, const std::string& color, std::string& shownColor);
    QAction* fullScreenEntry(const WindowSetup& setup);
    void showFullScreenView(bool on);
    void labelAnswers(QMessageBox& box) const;

    static constexpr const char* dimLetter = "#555";
    std::map<Element, std::string> values() const;

    std::map<Element, Shown> elements_;
    std::deque<WindowInput> events_;
    bool closedByOperator_ = false;
    bool closing_ = false;
    bool dirty_ = false;
    static constexpr qint64 drawIntervalMs = 20;
    // How often the window looks for a stop where no descriptor tells of it (Windows), and
    // for dialogs to close once stopped.
    static constexpr int stopPollMs = 100;
    // The pace of the line's steps while a dialog is open: a pass's wait, as without one.
    static constexpr int dialogStepMs = 100;
    int dialogsOpen_ = 0;
    bool inDialogStep_ = false;
    bool dialogStepDue_ = false;
    QTimer dialogLine_;
    QElapsedTimer sinceEvents_;
    QEventLoop* waiting_ = nullptr;
    std::function<bool()> bytesWaiting_;
    QComboBox* comport_ = nullptr;
    QComboBox* channel_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    WeightPanel* weightPanel_ = nullptr;
    // The rows the full-screen view hides: all but the weight's.
    std::vector<QWidget*> besideWeight_;
    QWidget* focusRest_ = nullptr;
    QAction* fullScreen_ = nullptr;
    // Where the window was before the full-screen view, to go back to.
    QRect normalGeometry_;
    bool chartPlaced_ = false;
    QDialog* openDialog_ = nullptr;
    std::unique_ptr<DialogWait> openDialogWait_;
    QMenu* folderMenu_ = nullptr;
    QString yes_, no_;
    WeightChart* chart_ = nullptr;
    std::function<bool(const QUrl&)> folderOpener_ = openInFileManager;
    std::function<void()> afterFirstPaint_;
    std::map<MenuEntry, QAction*> checkables_;
};

}  // namespace kav
