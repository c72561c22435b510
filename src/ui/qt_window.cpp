// The main window on Qt Widgets: its rows and menus, the waits for events, the drawing of what
// the handlers set, and the dialogs, during which the line keeps being read.
#include "qt_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "core/tool/constants.h"
#include "core/tool/stop_request.h"
#include "ui/colors.h"
#include "ui/lamp.h"
#include "ui/log_pane.h"
#include "ui/qt_datalogger_dialog.h"
#include "ui/qt_settings_dialog.h"
#include "ui/shortcuts.h"
#include "ui/shown_while_enabled.h"
#include "ui/weight_chart.h"
#include "ui/weight_display.h"
#include "ui/weight_panel.h"
#include "ui/window_placement.h"

namespace kav {

namespace {

// Between the status text and the read-out's Stop button, in pixels.
constexpr int statusStopSpacing = 6;

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// Width of `chars` characters of the widget's font, plus room for its frame.
int widthOf(const QWidget* widget, int chars, int frame = 12) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + frame;
}

QGroupBox* frame(const std::string& title, QLayout* contents) {
    auto* box = new QGroupBox(qtext(title));
    box->setLayout(contents);
    return box;
}

}  // namespace

QtWindow::QtWindow(const WindowSetup& setup) {
    build(setup);
    sinceEvents_.start();
    watchForStop();
    connect(&dialogLine_, &QTimer::timeout, this, [this] { stepWhileDialog(); });
}

QtWindow::DialogWait::DialogWait(QtWindow& window) : window_(window) {
    if (window_.dialogsOpen_++ == 0) {
        window_.dialogLine_.start(dialogStepMs);
    }
}

QtWindow::DialogWait::~DialogWait() {
    if (--window_.dialogsOpen_ == 0) {
        window_.dialogLine_.stop();
    }
}

void QtWindow::stepWhileDialog() {
    dialogStepDue_ = false;
    // A step draws and may process events: a timer that fires in there waits for the next.
    if (dialogsOpen_ == 0 || inDialogStep_) {
        return;
    }
    inDialogStep_ = true;
    runDialogStep();
    inDialogStep_ = false;
}

// The loop takes a stop asked for by a signal at its next pass; a dialog open then would hold
// that pass, so it goes.
void QtWindow::watchForStop() {
    const auto stop = [this] {
        if (stopSignal() == 0) {
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
        // A context menu holds its pass as a dialog does.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        wake();
    };
    // Once stopped, a dialog that a handler still opens goes as well.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, stop);
    if (const int descriptor = stopWakeDescriptor(); descriptor >= 0) {
        auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, poll, stop] {
            // The byte stays unread: one stop is all there is to tell.
            notifier->setEnabled(false);
            stop();
            poll->start(stopPollMs);
        });
        return;
    }
    poll->start(stopPollMs);
}

void QtWindow::build(const WindowSetup& setup) {
    setWindowTitle(qtext(setup.title));
    setWindowIcon(QIcon(qtext(setup.iconPath)));
    buildMenus(setup);
    yes_ = qtext(setup.texts.yes);
    no_ = qtext(setup.texts.no);
    chart_ = new WeightChart(setup.texts.weightChart, this);
    chart_->setWindowIcon(QIcon(qtext(setup.iconPath)));

    auto* central = new QWidget;
    auto* rows = new QVBoxLayout(central);
    // A larger window goes to the digits and to the log pane, which expand; the rows of buttons
    // and fields keep their height. (Stretch factors would share out the default size too.)
    rows->addWidget(weightRow(setup));
    for (QWidget* row :
         {connectionRow(setup), channelRow(setup), pathRow(setup), remoteRow(setup)}) {
        rows->addWidget(row);
        besideWeight_.push_back(row);
    }
    besideWeight_.push_back(logRow(setup));
    rows->addWidget(besideWeight_.back());
    setCentralWidget(central);
    // Where the focus goes when the widget that had it is disabled: no text field, where one
    // key would overwrite the path, and no button, where the space bar would press it.
    focusRest_ = central;
    // The default size is the layout's, as when every row was of fixed size: Qt would make a
    // window that can shrink no larger than two thirds of the screen.
    resize(sizeHint());
    // The operator's first step; a text field with the focus would blink its cursor twice a
    // second, waking the tool for as long as it sits idle.
    element(Element::connect)->setFocus();

    // Initial contents are set before the signals are wired, so they fire no events.
    connect(channel_, &QComboBox::currentTextChanged, this, [this] { push(Element::channel); });
    connect(folder_, &QLineEdit::textChanged, this, [this] { push(Element::folder); });
}

// The view of the weight and lamps alone, for a display across the hall: F11 and an entry of the
// Settings menu switch it, Escape leaves it.
QAction* QtWindow::fullScreenEntry(const WindowSetup& setup) {
    fullScreen_ = new QAction(qtext(setup.texts.fullScreen), this);
    fullScreen_->setCheckable(true);
    fullScreen_->setShortcut(QKeySequence(fullScreenKey));
    // The window holds the entry too: its key works while the menu bar is hidden.
    addAction(fullScreen_);
    connect(fullScreen_, &QAction::toggled, this, [this](bool on) { showFullScreenView(on); });
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(leave, &QShortcut::activated, this, [this] { fullScreen_->setChecked(false); });
    return fullScreen_;
}

void QtWindow::showFullScreenView(bool on) {
    for (QWidget* row : besideWeight_) {
        row->setVisible(!on);
    }
    menuBar()->setVisible(!on);
    if (on) {
        normalGeometry_ = geometry();
        showFullScreen();
        // An X display without a window manager (a display across the hall) leaves the size to
        // the window; with one, this is the size it gives anyway.
        setGeometry(screen()->geometry());
    } else {
        showNormal();
        setGeometry(normalGeometry_);
    }
}

void QtWindow::buildMenus(const WindowSetup& setup) {
    const WindowTexts& texts = setup.texts;
    // An entry reports itself, not its label: the label is the catalog's, the event the tool's.
    const auto entry = [this](QMenu* menu, const std::string& text, MenuEntry reported) {
        QAction* action = menu->addAction(qtext(text));
        connect(action, &QAction::triggered, this, [this, reported] { push(reported); });
        return action;
    };
    // The check mark flips with each choice, as the setting does in the loop.
    const auto checkable = [this, &entry](QMenu* menu, const std::string& text, MenuEntry reported,
                                          bool checked) {
        QAction* action = entry(menu, text, reported);
        action->setCheckable(true);
        action->setChecked(checked);
        checkables_[reported] = action;
    };
    QMenu* settings = menuBar()->addMenu(qtext(texts.settingsMenu));
    entry(settings, texts.saveSettings, MenuEntry::saveSettings);
    entry(settings, texts.changeUnit, MenuEntry::changeUnit);
    entry(settings, texts.datalogger, MenuEntry::datalogger);
    entry(settings, texts.weightChart, MenuEntry::weightChart);
    settings->addAction(fullScreenEntry(setup));
    checkable(settings, texts.reconnect, MenuEntry::reconnect, setup.reconnect);
    checkable(settings, texts.spreadsheet, MenuEntry::spreadsheet, setup.spreadsheet);
    entry(settings, texts.writeSheets, MenuEntry::writeSheets);
    entry(settings, texts.connections, MenuEntry::connections);
    entry(settings, texts.openFolder, MenuEntry::openFolder);
    entry(settings, texts.exit, MenuEntry::exit);
    QMenu* help = menuBar()->addMenu(qtext(texts.helpMenu));
    entry(help, texts.about, MenuEntry::about);
    QMenu* language = menuBar()->addMenu(qtext(texts.languageMenu));
    entry(language, texts.english, MenuEntry::english);
    entry(language, texts.german, MenuEntry::german);
}

QWidget* QtWindow::weightRow(const WindowSetup& setup) {
    auto* weight = new WeightDisplay;
    weight->setFont(QFont("Arial", WeightPanel::defaultPointSize));
    weight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    weight->setAutoFillBackground(true);
    paintRole(weight, QPalette::Window, "#000");
    paintRole(weight, QPalette::WindowText, "#F00");
    addElement(Element::weight, weight);

    auto* lamps = new QFrame;
    lamps->setFrameShape(QFrame::NoFrame);
    lamps->setAutoFillBackground(true);
    paintRole(lamps, QPalette::Window, "#000");
    auto* column = new QVBoxLayout(lamps);
    const WindowTexts& t = setup.texts;
    const std::tuple<Element, const char*, const std::string*> lampTexts[] = {
        {Element::ready, "  ", &t.stable},
        {Element::pulsegraph, "  ", &t.data},
        {Element::flagTara, "T", &t.tareActive},
        {Element::flagAdd, "A", &t.sumOpen}};
    std::vector<Lamp*> lampList;
    for (const auto& [key, text, legend] : lampTexts) {
        auto* light = new Lamp(QString::fromLatin1(text));
        lampList.push_back(light);
        light->setToolTip(qtext(*legend));
        light->setAccessibleName(qtext(*legend));
        addElement(key, light);
        column->addWidget(light);
    }
    setBackground(Element::ready, "#FFF");
    setBackground(Element::pulsegraph, "#FFF");
    for (const Element flag : {Element::flagTara, Element::flagAdd}) {
        setBackground(flag, "#000");
    }

    weightPanel_ = new WeightPanel(weight, lamps, std::move(lampList));
    auto* row = new QHBoxLayout;
    row->addWidget(weightPanel_);
    return frame(setup.texts.weightFrame, row);
}

QWidget* QtWindow::connectionRow(const WindowSetup& setup) {
    comport_ = new QComboBox;
    comport_->setEditable(true);
    for (const auto& entry : setup.portList) {
        comport_->addItem(qtext(entry));
    }
    comport_->setEditText(qtext(setup.comport));
    comport_->setFixedWidth(widthOf(comport_, 40, 30));
    addElement(Element::comport, comport_);

    auto* row = new QHBoxLayout;
    row->addWidget(comport_);
    row->addWidget(button(Element::connect, setup.texts.connect, 20));
    row->addStretch();
    return frame(setup.texts.connectionFrame, row);
}

QWidget* QtWindow::channelRow(const WindowSetup& setup) {
    auto* label = new QLabel(qtext(setup.texts.channelLabel));
    label->setFixedWidth(widthOf(label, 7, 4));

    channel_ = new QComboBox;
    channel_->setEditable(true);
    for (int number = 1; number <= 28; ++number) {
        channel_->addItem(QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')));
    }
    channel_->setEditText(qtext(setup.channel));
    channel_->setFixedWidth(widthOf(channel_, 5, 30));
    addElement(Element::channel, channel_);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(channel_);
    row->addWidget(button(Element::read, setup.texts.readData, 20));
    row->addWidget(button(Element::del, setup.texts.deleteData, 20));
    row->addStretch();
    setEnabled(Element::read, false);
    setEnabled(Element::del, false);
    return frame(setup.texts.channelFrame, row);
}

QWidget* QtWindow::pathRow(const WindowSetup& setup) {
    folder_ = new QLineEdit(qtext(setup.folder));
    folder_->setFixedWidth(widthOf(folder_, 42));
    addElement(Element::folder, folder_);
    // The field's own entries (copy, paste) stay; "Open folder" comes first.
    folder_->setContextMenuPolicy(Qt::CustomContextMenu);
    const std::string openFolderText = setup.texts.openFolder;
    connect(folder_, &QWidget::customContextMenuRequested, this,
            [this, openFolderText](const QPoint& at) {
                QMenu* menu = folder_->createStandardContextMenu();
                QAction* open = new QAction(qtext(openFolderText), menu);
                menu->insertAction(menu->actions().value(0), open);
                menu->insertSeparator(menu->actions().value(1));
                connect(open, &QAction::triggered, this, [this] { push(MenuEntry::openFolder); });
                folderMenu_ = menu;
                const DialogWait wait(*this);
                menu->exec(folder_->mapToGlobal(at));
                folderMenu_ = nullptr;
                delete menu;
            });

    // The chosen folder goes into the field, whose change is the folder field's event.
    QPushButton* browse = button(Element::browser, setup.texts.browse, 20, false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const DialogWait wait(*this);
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), folder_->text());
        // Qt's dialog answers with '/' on every system; the field shows the system's own.
        if (!chosen.isEmpty()) {
            folder_->setText(QDir::toNativeSeparators(chosen));
        }
    });

    auto* row = new QHBoxLayout;
    row->addWidget(folder_);
    row->addWidget(browse);
    row->addStretch();
    return frame(setup.texts.pathFrame, row);
}

QWidget* QtWindow::remoteRow(const WindowSetup& setup) {
    const WindowTexts& t = setup.texts;
    auto* row = new QHBoxLayout;
    const std::pair<Element, const std::string*> buttons[] = {{Element::tara, &t.tara},
                                                              {Element::null, &t.null},
                                                              {Element::print, &t.print},
                                                              {Element::add, &t.add},
                                                              {Element::total, &t.total}};
    for (const auto& [key, label] : buttons) {
        row->addWidget(button(key, *label, 10));
        setEnabled(key, false);
    }
    row->addStretch();
    return frame(t.remoteFrame, row);
}

QWidget* QtWindow::logRow(const WindowSetup& setup) {
    // Five whole lines at the default size, as many as fit in a larger window.
    message_ = new LogPane(qtext(setup.message));
    addElement(Element::message, message_);
    // Two lines as wide as the log pane: the port's state and the broker's fit at the default
    // size in either language; a longer one (a port's long path) is whole in the tooltip.
    auto* status = new QLabel;
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As wide as the pane, whatever its text: a long one never widens the window.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status->setMinimumWidth(message_->minimumSizeHint().width());
    status->setFixedHeight(status->fontMetrics().lineSpacing() * 2 + 2);
    addElement(Element::status, status);
    // The read-out's Stop beside the status text, there only while a read-out runs; the text
    // leaves it room, so the window does not grow when it comes.
    auto* stop = new ShownWhileEnabled(qtext(setup.texts.stop));
    connect(stop, &QPushButton::clicked, this, [this] { push(Element::stop); });
    addElement(Element::stop, stop);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(statusStopSpacing);
    statusLine->addWidget(status, 1);
    statusLine->addWidget(stop, 0, Qt::AlignTop);
    status->setMinimumWidth(
        std::max(0, status->minimumWidth() - stop->sizeHint().width() - statusStopSpacing));
    auto* pane = new QVBoxLayout;
    pane->addWidget(message_);
    pane->addLayout(statusLine);
    auto* row = new QHBoxLayout;
    row->addLayout(pane);
    return frame(setup.texts.logFrame, row);
}

QPushButton* QtWindow::button(Element key, const std::string& label, int widthChars,
                              bool reportsKey) {
    auto* pushButton = new QPushButton(qtext(label));
    pushButton->setFixedWidth(widthOf(pushButton, widthChars));
    // The key works while the button is enabled and clicks it at once, as the mouse does (a
    // button's own shortcut would click it a tenth of a second later, and its label's change
    // would drop it).
    if (const QKeySequence keys = shortcutOf(key); !keys.isEmpty()) {
        auto* shortcut = new QShortcut(keys, pushButton);
        connect(shortcut, &QShortcut::activated, pushButton, &QPushButton::click);
    }
    pushButton->setToolTip(tooltipWithShortcut(pushButton->text(), shortcutOf(key)));
    if (reportsKey) {
        connect(pushButton, &QPushButton::clicked, this, [this, key] { push(key); });
    }
    addElement(key, pushButton);
    return pushButton;
}

void QtWindow::push(WindowInput event) {
    events_.push_back(event);
    wake();
}

void QtWindow::wake() {
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
    // Bytes arrived while a dialog waits: the line reads them now, not at the next tick.
    if (dialogsOpen_ > 0 && !dialogStepDue_) {
        dialogStepDue_ = true;
        QTimer::singleShot(0, this, [this] { stepWhileDialog(); });
    }
}

void QtWindow::setInputPending(std::function<bool()> bytesWaiting) {
    bytesWaiting_ = std::move(bytesWaiting);
}

std::map<Element, std::string> QtWindow::values() const {
    return {{Element::comport, comport_->currentText().toStdString()},
            {Element::channel, channel_->currentText().toStdString()},
            {Element::folder, folder_->text().toStdString()}};
}

WindowEvent QtWindow::read(int timeoutMs) {
    const bool portReady = bytesWaiting_ && bytesWaiting_();
    if (events_.empty() && !closedByOperator_ && !portReady) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
        sinceEvents_.restart();
        dirty_ = false;
    } else if (sinceEvents_.elapsed() >= drawIntervalMs) {
        // Bytes wait: go straight back to them, drawing only as often as refreshLive does.
        QCoreApplication::processEvents();
        sinceEvents_.restart();
        dirty_ = false;
    }

    WindowEvent event;
    if (closedByOperator_) {
        event.closed = true;
        return event;
    }
    if (!events_.empty()) {
        event.input = events_.front();
        events_.pop_front();
    }
    event.values = values();
    return event;
}

void QtWindow::addElement(Element key, QWidget* widget) {
    Shown& added = elements_[key];
    added.widget = widget;
    added.input = qobject_cast<QLineEdit*>(widget) != nullptr;
    added.lamp = dynamic_cast<Lamp*>(widget);
    // Labels and buttons change only through setText, so what they show is known without
    // asking Qt.
    added.fixedText =
        qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QPushButton*>(widget) != nullptr;
    added.dimLetter = key == Element::flagTara || key == Element::flagAdd;
}

void QtWindow::setText(Element key, const std::string& text) {
    Shown& shown = entry(key);
    if (shown.fixedText) {
        if (shown.shownTextKnown && shown.shownText == text) {
            return;
        }
        shown.shownText = text;
        shown.shownTextKnown = true;
    }
    QWidget* widget = shown.widget;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(qtext(text));
        if (key == Element::weight) {
            weightPanel_->fitText();
        } else if (key == Element::status) {
            label->setToolTip(qtext(text));
        }
    } else if (auto* pushButton = qobject_cast<QPushButton*>(widget)) {
        pushButton->setText(qtext(text));
        pushButton->setToolTip(tooltipWithShortcut(pushButton->text(), shortcutOf(key)));
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        edit->setPlainText(qtext(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(qtext(text));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setEditText(qtext(text));
    }
    dirty_ = true;
}

void QtWindow::setColor(Shown& shown, int role, const std::string& color, std::string& shownColor) {
    if (shownColor == color) {
        return;
    }
    shownColor = color;
    QWidget* widget = shown.widget;
    if (shown.lamp != nullptr) {
        const QColor painted(QString::fromStdString(color));
        if (role == QPalette::WindowText) {
            shown.lamp->setLetterColor(painted);
        } else {
            shown.lamp->setBackground(painted);
        }
    } else if (role == QPalette::Base) {
        paintInput(widget, color);
    } else {
        widget->setAutoFillBackground(true);
        paintRole(widget, role, color);
    }
    dirty_ = true;
}

void QtWindow::setTextColor(Element key, const std::string& color) {
    Shown& shown = entry(key);
    setColor(shown, shown.input ? QPalette::Text : QPalette::WindowText, color, shown.textColor);
}

void QtWindow::setBackground(Element key, const std::string& color) {
    Shown& shown = entry(key);
    setColor(shown, shown.input ? QPalette::Base : QPalette::Window, color, shown.background);
    // A dark T or A lamp keeps its letter in dim grey, so a newcomer sees four lamps, not two.
    if (shown.dimLetter) {
        setColor(shown, QPalette::WindowText, color == "#000" ? std::string(dimLetter) : "#000",
                 shown.textColor);
    }
}

void QtWindow::setEnabled(Element key, bool enabled) {
    QWidget* widget = element(key);
    // Qt would hand the focus on to the next widget, often the folder field with its text
    // selected; it rests where a key does nothing instead. The window's focus widget, since a
    // question may be open over it.
    if (!enabled && widget->window()->focusWidget() == widget) {
        focusRest_->setFocus();
    }
    if (widget->isEnabled() != enabled) {
        widget->setEnabled(enabled);
        dirty_ = true;
    }
}

// Drawing costs far more than decoding a frame, and the scale may send sixty frames a second:
// the engine's refresh draws at most fifty times a second. The event queue is also looked at
// when nothing changed for a while, so clicks are taken while the engine reads.
void QtWindow::refreshLive() {
    constexpr qint64 maxQuietMs = 50;
    const qint64 since = sinceEvents_.elapsed();
    if (since < drawIntervalMs || (!dirty_ && since < maxQuietMs)) {
        return;
    }
    refresh();
}

void QtWindow::refresh() {
    if (!dirty_ && sinceEvents_.elapsed() < drawIntervalMs) {
        return;
    }
    QCoreApplication::processEvents();
    sinceEvents_.restart();
    dirty_ = false;
}

void QtWindow::prependText(Element key, const std::string& text) {
    auto* edit = qobject_cast<QPlainTextEdit*>(element(key));
    if (edit == nullptr) {
        setText(key, text);
        return;
    }
    QTextDocument* document = edit->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(qtext(text));
    // Every line ends with a newline, so the last block is empty and holds no line.
    const int lines = document->blockCount() - (document->lastBlock().length() <= 1 ? 1 : 0);
    if (lines > static_cast<int>(maxloglines)) {
        QTextCursor oldest(document->findBlockByNumber(static_cast<int>(maxloglines)));
        oldest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
    }
    dirty_ = true;
}

void QtWindow::close() {
    closing_ = true;
    QMainWindow::close();
}

void QtWindow::afterFirstPaint(std::function<void()> step) {
    afterFirstPaint_ = std::move(step);
}

void QtWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (afterFirstPaint_) {
        // Queued, so the picture goes to the screen before the step runs.
        QTimer::singleShot(0, this, std::exchange(afterFirstPaint_, {}));
    }
}

void QtWindow::setPortList(const std::vector<std::string>& entries) {
    const QString shown = comport_->currentText();
    const QSignalBlocker quiet(comport_);
    comport_->clear();
    for (const auto& entry : entries) {
        comport_->addItem(qtext(entry));
    }
    comport_->setEditText(shown);
}

void QtWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The main loop decides how the tool ends; the window only reports the wish.
    closedByOperator_ = true;
    event->ignore();
    wake();
}

void QtWindow::messageBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, qtext(title), qtext(text), QMessageBox::Ok, this);
    box.setWindowIcon(windowIcon());
    box.setIconPixmap(windowIcon().pixmap(48, 48));
    const DialogWait wait(*this);
    box.exec();
}

bool QtWindow::askYesNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, qtext(title), qtext(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setWindowIcon(windowIcon());
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    labelAnswers(box);
    const DialogWait wait(*this);
    return box.exec() == QMessageBox::Yes;
}

// Qt labels its standard buttons in English unless its own translations are installed.
void QtWindow::labelAnswers(QMessageBox& box) const {
    if (!yes_.isEmpty()) {
        box.button(QMessageBox::Yes)->setText(yes_);
    }
    if (!no_.isEmpty()) {
        box.button(QMessageBox::No)->setText(no_);
    }
}

bool QtWindow::askYesNoDefaultNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, qtext(title), qtext(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setWindowIcon(windowIcon());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    labelAnswers(box);
    const DialogWait wait(*this);
    return box.exec() == QMessageBox::Yes;
}

void QtWindow::openWeightChart() {
    // Beside the window the first time, not over the live digits; after that where the
    // operator put it.
    if (!chartPlaced_) {
        chartPlaced_ = true;
        const QScreen* shown = screen();
        const QRect room = shown != nullptr ? shown->availableGeometry() : QRect();
        if (!room.isEmpty()) {
            chart_->move(besideWindow(frameGeometry(), chart_->frameGeometry().size(), room));
        }
    }
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

bool QtWindow::openFolder(const std::string& folder) {
    // The desktop may be asked first whether a file manager is there: the line goes on meanwhile.
    const DialogWait wait(*this);
    return folderOpener_(QUrl::fromLocalFile(qtext(folder)));
}

void QtWindow::setFolderOpener(std::function<bool(const QUrl&)> opener) {
    folderOpener_ = std::move(opener);
}

std::unique_ptr<DataloggerDialog> QtWindow::openDataloggerDialog(
    const DataloggerDialogLayout& layout) {
    auto dialog = std::make_unique<QtDataloggerDialog>(layout, this);
    holdOpen(dialog.get());
    return dialog;
}

std::unique_ptr<SettingsDialog> QtWindow::openSettingsDialog(const SettingsDialogLayout& layout) {
    auto dialog = std::make_unique<QtSettingsDialog>(layout, this);
    holdOpen(dialog.get());
    return dialog;
}

void QtWindow::holdOpen(QDialog* dialog) {
    openDialog_ = dialog;
    // Open until the handler is done with it: the line goes on meanwhile.
    openDialogWait_ = std::make_unique<DialogWait>(*this);
    QObject::connect(dialog, &QObject::destroyed, this, [this] {
        openDialog_ = nullptr;
        openDialogWait_.reset();
    });
}

void QtWindow::setChecked(MenuEntry entry, bool checked) {
    if (const auto found = checkables_.find(entry); found != checkables_.end()) {
        found->second->setChecked(checked);
    }
}

QtWindow::Shown& QtWindow::entry(Element key) {
    const auto found = elements_.find(key);
    if (found == elements_.end()) {
        throw std::out_of_range("no window element " + std::string(elementKey(key)));
    }
    return found->second;
}

QWidget* QtWindow::element(Element key) const {
    const auto found = elements_.find(key);
    if (found == elements_.end()) {
        throw std::out_of_range("no window element " + std::string(elementKey(key)));
    }
    return found->second.widget;
}

}  // namespace kav
