// The settings dialog's widgets in their groups, and its events handed out one wait at a time.
#include "qt_settings_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// A reason beside a field: red, wrapped, and out of the way while there is none.
QLabel* problemLabel(const std::string& key) {
    auto* label = new QLabel;
    label->setObjectName(qtext("problem:" + key));
    label->setWordWrap(true);
    label->setStyleSheet("color: #F44");
    label->hide();
    return label;
}

}  // namespace

QtSettingsDialog::QtSettingsDialog(const SettingsDialogLayout& layout, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(qtext(layout.title));
    setWindowIcon(QIcon(qtext(layout.iconPath)));
    setModal(true);

    auto* rows = new QVBoxLayout(this);
    std::map<std::string, QFormLayout*> groups;
    for (const SettingsDialogField& field : layout.fields) {
        QFormLayout*& form = groups[field.group];
        if (form == nullptr) {
            auto* box = new QGroupBox(qtext(field.group));
            form = new QFormLayout(box);
            if (const auto note = layout.groupNotes.find(field.group);
                note != layout.groupNotes.end()) {
                auto* when = new QLabel(qtext(note->second));
                when->setObjectName(qtext("note:" + field.group));
                form->addRow(when);
            }
            rows->addWidget(box);
        }
        QWidget* input = nullptr;
        if (field.yesNo) {
            auto* check = new QCheckBox(qtext(field.label));
            check->setChecked(field.value == "True");
            connect(check, &QCheckBox::toggled, this, [this] { push(Fired::changed); });
            checks_[field.key] = check;
            form->addRow(check);
            input = check;
        } else {
            auto* edit = new QLineEdit(qtext(field.value));
            edit->setPlaceholderText(qtext(field.placeholder));
            edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 36);
            connect(edit, &QLineEdit::textChanged, this, [this] { push(Fired::changed); });
            texts_[field.key] = edit;
            form->addRow(qtext(field.label), edit);
            input = edit;
        }
        input->setObjectName(qtext("-" + field.key + "-"));
        QLabel* problem = problemLabel(field.key);
        problems_[field.key] = problem;
        form->addRow(problem);
    }
    otherProblem_ = problemLabel("");
    rows->addWidget(otherProblem_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = new QPushButton(qtext(layout.save));
    save->setObjectName("-save-");
    save->setDefault(true);
    auto* cancel = new QPushButton(qtext(layout.cancel));
    cancel->setObjectName("-cancel-");
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    rows->addLayout(buttons);
    save_ = save;
    cancel_ = cancel;
    connect(save, &QPushButton::clicked, this, [this] { push(Fired::saved); });
    connect(cancel, &QPushButton::clicked, this, [this] { push(Fired::closed); });
    // Nothing is selected for a key to overwrite: the operator picks the field to change.
    save->setFocus();
    show();
}

QtSettingsDialog::~QtSettingsDialog() {
    hide();
}

void QtSettingsDialog::push(Fired fired) {
    fired_.push(fired);
}

SettingsDialogEvent QtSettingsDialog::read(int timeoutMs) {
    SettingsDialogEvent event;
    if (const auto fired = fired_.take(timeoutMs)) {
        event.done = *fired == Fired::closed;
        event.saved = *fired == Fired::saved;
    }
    for (const auto& [key, edit] : texts_) {
        event.values[key] = edit->text().toStdString();
    }
    for (const auto& [key, check] : checks_) {
        event.values[key] = check->isChecked() ? "True" : "False";
    }
    return event;
}

void QtSettingsDialog::setProblem(const std::string& key, const std::string& text) {
    const auto found = problems_.find(key);
    QLabel* label = found == problems_.end() ? otherProblem_ : found->second;
    label->setText(qtext(text));
    label->setVisible(!text.empty());
}

QWidget* QtSettingsDialog::field(const std::string& key) const {
    if (const auto text = texts_.find(key); text != texts_.end()) {
        return text->second;
    }
    const auto check = checks_.find(key);
    return check == checks_.end() ? nullptr : check->second;
}

QLabel* QtSettingsDialog::problem(const std::string& key) const {
    const auto found = problems_.find(key);
    return found == problems_.end() ? otherProblem_ : found->second;
}

void QtSettingsDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    push(Fired::closed);
}

void QtSettingsDialog::reject() {
    push(Fired::closed);
}

}  // namespace kav
