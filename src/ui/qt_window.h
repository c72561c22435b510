#pragma once

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMainWindow>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "core/tool/window.h"

class QEventLoop;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QUrl;
class QPushButton;

namespace kav {

class WeightChart;

// The main window on Qt Widgets. Widget signals are queued as events; `read` runs a local
// event loop until an event arrives, the time-out passes or bytes wait on the open port.
class QtWindow : public QMainWindow, public Window {
  public:
    explicit QtWindow(const WindowSetup& setup);

    WindowEvent read(int timeoutMs) override;
    void setText(const std::string& key, const std::string& text) override;
    void setTextColor(const std::string& key, const std::string& color) override;
    void setBackground(const std::string& key, const std::string& color) override;
    void setEnabled(const std::string& key, bool enabled) override;
    void refresh() override;
    void refreshLive() override;
    void prependText(const std::string& key, const std::string& text) override;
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

    // Tells the window whether bytes wait on the port, so that a wait can end early.
    void setInputPending(std::function<bool()> bytesWaiting);
    // Ends a running wait: called when bytes arrive on the port.
    void wake();
    // How a folder is shown: the desktop's file manager, or a recorder in tests.
    void setFolderOpener(std::function<bool(const QUrl&)> opener);

    // The widget behind an element key, for tests and screenshots.
    QWidget* element(const std::string& key) const;
    // The datalogger dialog while it is open, for tests.
    QDialog* openDialog() const { return openDialog_; }
    // The folder field's context menu while it is open, for tests.
    QMenu* folderMenu() const { return folderMenu_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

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
    QPushButton* button(const std::string& key, const std::string& label, int widthChars,
                        bool reportsKey = true);
    void push(const std::string& event);
    void setColor(const std::string& key, int role, const std::string& color);
    void fitWeightFont(QLabel* label);
    void labelAnswers(QMessageBox& box) const;

    static constexpr int weightPointSize = 80;
    static constexpr const char* dimLetter = "#555";
    std::map<std::string, std::string> values() const;

    std::map<std::string, QWidget*> elements_;
    std::map<std::string, std::string> shownTexts_;
    std::map<std::pair<std::string, int>, std::string> shownColors_;
    std::deque<std::string> events_;
    bool closedByOperator_ = false;
    bool closing_ = false;
    bool dirty_ = false;
    static constexpr qint64 drawIntervalMs = 20;
    // How often the window looks for a stop where no descriptor tells of it (Windows), and
    // for dialogs to close once stopped.
    static constexpr int stopPollMs = 100;
    QElapsedTimer sinceEvents_;
    QEventLoop* waiting_ = nullptr;
    std::function<bool()> bytesWaiting_;
    QComboBox* comport_ = nullptr;
    QComboBox* channel_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QDialog* openDialog_ = nullptr;
    QMenu* folderMenu_ = nullptr;
    QString yes_, no_;
    WeightChart* chart_ = nullptr;
    std::function<bool(const QUrl&)> folderOpener_ = QDesktopServices::openUrl;
};

}  // namespace kav
