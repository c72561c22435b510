// The settings dialog on Qt Widgets: a field for each setting, its problem beside it.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "core/tool/window.h"
#include "ui/queued_signals.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kav {

// The modal settings dialog. As the datalogger dialog, it queues its widgets' signals and hands
// them out one wait at a time; what the values mean and whether Save takes them is the caller's.
class QtSettingsDialog : public QDialog, public SettingsDialog {
  public:
    QtSettingsDialog(const SettingsDialogLayout& layout, QWidget* parent);
    ~QtSettingsDialog() override;

    SettingsDialogEvent read(int timeoutMs) override;
    void setProblem(const std::string& key, const std::string& text) override;

    // The widgets by key, for tests and screenshots: a QLineEdit, or a QCheckBox for a yes/no.
    QWidget* field(const std::string& key) const;
    QLabel* problem(const std::string& key) const;
    QWidget* saveButton() const { return save_; }
    QWidget* cancelButton() const { return cancel_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    enum class Fired { changed, saved, closed };
    void push(Fired fired);

    std::map<std::string, QLineEdit*> texts_;
    std::map<std::string, QCheckBox*> checks_;
    std::map<std::string, QLabel*> problems_;
    QLabel* otherProblem_ = nullptr;
    QWidget* save_ = nullptr;
    QWidget* cancel_ = nullptr;
    QueuedSignals<Fired> fired_;
};

}  // namespace kav
