// The datalogger dialog's widgets, and its events handed out one wait at a time.
#include "qt_datalogger_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/colors.h"

namespace kav {

QtDataloggerDialog::QtDataloggerDialog(const DataloggerDialogLayout& layout, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromStdString(layout.title));
    setWindowIcon(QIcon(QString::fromStdString(layout.iconPath)));
    setModal(true);
    const QFont arial("Arial", 10);

    auto* intervalLabel = new QLabel(QString::fromStdString(layout.intervalLabel));
    intervalLabel->setFont(arial);
    auto* xLabel = new QLabel(QString::fromStdString(layout.xLabel));
    xLabel->setFont(arial);

    interval_ = new QComboBox;
    interval_->setObjectName("-loginterval-");
    interval_->setEditable(true);
    interval_->setFont(arial);
    for (const auto& choice : layout.intervals) {
        interval_->addItem(QString::fromStdString(choice));
    }
    interval_->setEditText(QString::fromStdString(layout.interval));
    interval_->setFixedWidth(interval_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4 + 40);

    motion_ = new QCheckBox(QString::fromStdString(layout.motionLabel));
    motion_->setObjectName("-logaftermotion-");
    motion_->setChecked(layout.onlyAfterMotion);

    auto* ok = new QPushButton(QString::fromStdString(layout.ok));
    ok->setObjectName("-ready-");
    ok_ = ok;

    auto* rows = new QVBoxLayout(this);
    rows->addWidget(intervalLabel);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(xLabel);
    intervalRow->addWidget(interval_);
    intervalRow->addStretch();
    rows->addLayout(intervalRow);
    rows->addWidget(motion_);
    rows->addWidget(ok);

    connect(interval_, &QComboBox::currentTextChanged, this, [this] { push(false); });
    connect(motion_, &QCheckBox::toggled, this, [this] { push(false); });
    connect(ok, &QPushButton::clicked, this, [this] { push(true); });
    show();
}

QtDataloggerDialog::~QtDataloggerDialog() {
    hide();
}

void QtDataloggerDialog::push(bool done) {
    fired_.push(done);
}

DataloggerDialogEvent QtDataloggerDialog::read(int timeoutMs) {
    DataloggerDialogEvent event;
    event.done = fired_.take(timeoutMs).value_or(false);
    event.interval = interval_->currentText().toStdString();
    event.onlyAfterMotion = motion_->isChecked();
    return event;
}

void QtDataloggerDialog::setIntervalBackground(const std::string& color) {
    paintInput(interval_, color);
}

void QtDataloggerDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    push(true);
}

void QtDataloggerDialog::reject() {
    push(true);
}

}  // namespace kav
