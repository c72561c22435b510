// The datalogger dialog on Qt Widgets.
#pragma once

#include <QDialog>

#include "core/tool/window.h"
#include "ui/queued_signals.h"

class QCheckBox;
class QComboBox;

namespace kav {

// The modal datalogger dialog. Like the main window, it queues its widgets' signals and
// hands them out one wait at a time; the caller decides what the values mean.
class QtDataloggerDialog : public QDialog, public DataloggerDialog {
  public:
    QtDataloggerDialog(const DataloggerDialogLayout& layout, QWidget* parent);
    ~QtDataloggerDialog() override;

    DataloggerDialogEvent read(int timeoutMs) override;
    void setIntervalBackground(const std::string& color) override;

    QComboBox* intervalBox() const { return interval_; }
    QCheckBox* motionBox() const { return motion_; }
    QWidget* okButton() const { return ok_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void push(bool done);

    QComboBox* interval_ = nullptr;
    QCheckBox* motion_ = nullptr;
    QWidget* ok_ = nullptr;
    QueuedSignals<bool> fired_;
};

}  // namespace kav
