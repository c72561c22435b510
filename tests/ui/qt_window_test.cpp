// The real Qt window offscreen: its elements, events from clicks and edits, the log pane, the
// delete's question, the folder's opening and a signal's stop.
#include "ui/qt_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <filesystem>
#include <functional>

#include "core/tool/stop_request.h"
#include "link/protocol.h"
#include "loop/main_loop.h"
#include "loop/startup.h"
#include "support/harness.h"
#include "ui/file_manager.h"
#include "ui/lamp.h"

namespace kav::testing {
namespace {

QString hex(const QColor& color) {
    return color.name(QColor::HexRgb).toUpper();
}

// A lamp paints from pictures it keeps of its looks, so what it shows is read from the
// picture: its corner is the background, the pixel most unlike the corner its letter.
QImage shownLamp(QWidget* widget) {
    auto* lamp = dynamic_cast<Lamp*>(widget);
    return lamp != nullptr ? lamp->grab().toImage() : QImage();
}

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// Every other element shows its palette's colours.
QString backgroundOf(QWidget* widget) {
    if (const QImage lamp = shownLamp(widget); !lamp.isNull()) {
        return hex(lamp.pixelColor(1, 1));
    }
    const auto role = qobject_cast<QLineEdit*>(widget) ? QPalette::Base : QPalette::Window;
    return hex(widget->palette().color(role));
}

QString textColorOf(QWidget* widget) {
    if (const QImage lamp = shownLamp(widget); !lamp.isNull()) {
        const QRgb corner = lamp.pixel(1, 1);
        QRgb letter = corner;
        for (int y = 0; y < lamp.height(); ++y) {
            for (int x = 0; x < lamp.width(); ++x) {
                if (distance(lamp.pixel(x, y), corner) > distance(letter, corner)) {
                    letter = lamp.pixel(x, y);
                }
            }
        }
        return hex(QColor(letter));
    }
    return hex(widget->palette().color(QPalette::WindowText));
}

QString labelOf(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return button->text();
    }
    return qobject_cast<QLabel*>(widget)->text();
}

class QtWindowTest : public ::testing::Test {
  protected:
    QtWindowTest() {
        h.port.ports = {{"ttyUSB0", "FT232R USB UART"}};
        const std::string message =
            startup(h.state, h.port, h.scratch.file("kav-com.xml"), h.scratch.path().string());
        window = std::make_unique<QtWindow>(windowSetup(h.state, message));
        window->show();
    }

    void click(Element key) { QTest::mouseClick(window->element(key), Qt::LeftButton); }

    Harness h;
    std::unique_ptr<QtWindow> window;
};

TEST_F(QtWindowTest, BuildsEveryElementWithItsLabelAndInitialState) {
    EXPECT_EQ(window->windowTitle(), "KAV-Setup-Tool v0.88");
    const std::pair<Element, const char*> labels[] = {
        {Element::connect, "Connect"},     {Element::read, "Read Data"},
        {Element::del, "Delete all Data"}, {Element::browser, "Browse"},
        {Element::tara, "Tara"},           {Element::null, "Null"},
        {Element::print, "Print"},         {Element::add, "Add"},
        {Element::total, "Total"},         {Element::ready, "  "},
        {Element::pulsegraph, "  "},       {Element::flagTara, "T"},
        {Element::flagAdd, "A"},           {Element::weight, ""}};
    for (const auto& [key, label] : labels) {
        EXPECT_EQ(labelOf(window->element(key)), label) << key;
    }
    EXPECT_TRUE(window->element(Element::connect)->isEnabled());
    EXPECT_TRUE(window->element(Element::browser)->isEnabled());
    for (const Element key : {Element::read, Element::del, Element::tara, Element::null,
                              Element::print, Element::add, Element::total}) {
        EXPECT_FALSE(window->element(key)->isEnabled()) << key;
    }
    EXPECT_EQ(backgroundOf(window->element(Element::ready)), "#FFFFFF");
    EXPECT_EQ(backgroundOf(window->element(Element::pulsegraph)), "#FFFFFF");
    // Dark T and A lamps keep their letters visible in dim grey.
    for (const Element flag : {Element::flagTara, Element::flagAdd}) {
        EXPECT_EQ(backgroundOf(window->element(flag)), "#000000") << flag;
        EXPECT_EQ(textColorOf(window->element(flag)), "#555555") << flag;
    }
    const std::pair<Element, const char*> legend[] = {{Element::ready, "stable"},
                                                      {Element::pulsegraph, "data"},
                                                      {Element::flagTara, "tare active"},
                                                      {Element::flagAdd, "sum open"}};
    for (const auto& [key, text] : legend) {
        EXPECT_EQ(window->element(key)->toolTip(), text) << key;
        EXPECT_EQ(window->element(key)->accessibleName(), text) << key;
    }
    EXPECT_EQ(textColorOf(window->element(Element::weight)), "#FF0000");
    EXPECT_EQ(backgroundOf(window->element(Element::weight)), "#000000");

    auto* comport = qobject_cast<QComboBox*>(window->element(Element::comport));
    EXPECT_EQ(comport->currentText(), "<please choose>");
    EXPECT_EQ(comport->itemText(0), "ttyUSB0 - FT232R USB UART");
    auto* channel = qobject_cast<QComboBox*>(window->element(Element::channel));
    EXPECT_EQ(channel->count(), 28);
    EXPECT_EQ(channel->itemText(27), "28");
    EXPECT_EQ(channel->currentText(), "01");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(window->element(Element::message))->toPlainText(),
              "Setting-File not found, using defaultsettings");

    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) {
        menus << menu->text();
        for (QAction* entry : menu->menu()->actions()) {
            menus << "  " + entry->text();
        }
    }
    EXPECT_EQ(menus.join("|"),
              "Settings|  Save Current Settings as default|  Change Unit|  Datalogger|"
              "  Weight chart|  Full screen|  Reconnect automatically|"
              "  Read-outs also as spreadsheet (.xlsx)|"
              "  Write KAV.csv and data.csv as .xlsx|  Connections...|  Open folder|  Exit|"
              "Help|  About...|Language|  English|  German");
}

TEST_F(QtWindowTest, ClicksAndEditsBecomeEventsWithTheInputValues) {
    click(Element::connect);
    WindowEvent event = window->read(0);
    EXPECT_TRUE(event.is(Element::connect));
    EXPECT_EQ(event.value(Element::comport), "<please choose>");
    EXPECT_EQ(event.value(Element::channel), "01");

    qobject_cast<QComboBox*>(window->element(Element::channel))->setCurrentIndex(4);
    event = window->read(0);
    EXPECT_TRUE(event.is(Element::channel));
    EXPECT_EQ(event.value(Element::channel), "05");

    qobject_cast<QLineEdit*>(window->element(Element::folder))->setText("/nowhere");
    event = window->read(0);
    EXPECT_TRUE(event.is(Element::folder));
    EXPECT_EQ(event.value(Element::folder), "/nowhere");

    window->menuBar()->actions().at(0)->menu()->actions().at(1)->trigger();
    EXPECT_TRUE(window->read(0).is(MenuEntry::changeUnit));

    EXPECT_FALSE(window->read(10).input);  // nothing happened: the wait times out
}

TEST_F(QtWindowTest, ALongReadingShrinksInsteadOfLosingDigits) {
    auto* weight = qobject_cast<QLabel*>(window->element(Element::weight));
    window->setText(Element::weight, "1096.00kg");
    EXPECT_LT(weight->font().pointSize(), 80);
    EXPECT_LE(weight->fontMetrics().horizontalAdvance(weight->text()),
              weight->contentsRect().width());
    window->setText(Element::weight, "250kg");
    EXPECT_EQ(weight->font().pointSize(), 80);
}

TEST_F(QtWindowTest, ClosingTheWindowIsAnEventAndTheLoopDecides) {
    window->QMainWindow::close();
    const WindowEvent event = window->read(0);
    EXPECT_TRUE(event.closed);
    EXPECT_FALSE(event.values.has_value());
    EXPECT_TRUE(window->isVisible());
}

// A signal while a question is open: the question goes at once (as No), and the loop's next
// pass leaves without asking anything.
TEST(QtWindowStop, ASignalClosesAnOpenQuestionAndTheLoopLeaves) {
    installStopSignals();
    Harness h;
    const std::string message =
        startup(h.state, h.port, h.scratch.file("kav-com.xml"), h.scratch.path().string());
    QtWindow window(windowSetup(h.state, message));
    window.show();
    Tool tool{h.state, window, h.port, h.clock, h.trace};
    QTimer::singleShot(50, [] { std::raise(SIGTERM); });
    // Should the question stay, this ends it, and the test fails instead of hanging.
    bool forced = false;
    QTimer::singleShot(5000, [&forced] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            forced = true;
            dialog->reject();
        }
    });
    EXPECT_FALSE(window.askYesNo("KAV-Setup-Tool", "Delete all data?"));
    EXPECT_FALSE(forced);
    EXPECT_EQ(stopSignal(), SIGTERM);
    EXPECT_EQ(mainLoopPass(tool, {h.scratch.file("kav-com.xml"), ""}), PassEnd::exit);
    clearStopRequest();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

TEST_F(QtWindowTest, RealClicksDriveTheLoopLampsAndButtons) {
    Tool tool{h.state, *window, h.port, h.clock, h.trace};
    const LoopConfig config{h.scratch.file("kav-com.xml"), ""};

    qobject_cast<QComboBox*>(window->element(Element::comport))->setEditText("COM4 - test port");
    click(Element::connect);
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    EXPECT_EQ(labelOf(window->element(Element::connect)), "Disconnect");
    for (const Element key : {Element::read, Element::del, Element::tara, Element::null,
                              Element::print, Element::add}) {
        EXPECT_TRUE(window->element(key)->isEnabled()) << key;
    }
    EXPECT_FALSE(window->element(Element::total)->isEnabled());
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(window->element(Element::message))->toPlainText(),
              "opening COM4\n");

    qobject_cast<QLineEdit*>(window->element(Element::folder))
        ->setText(QString::fromStdString(h.scratch.file("missing")));
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    EXPECT_EQ(backgroundOf(window->element(Element::folder)), "#FF0000");
    qobject_cast<QLineEdit*>(window->element(Element::folder))->setText(h.scratch.path().c_str());
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    EXPECT_EQ(backgroundOf(window->element(Element::folder)), "#FFFFFF");

    window->setBackground(Element::ready, "#0F0");
    window->setBackground(Element::flagTara, "#FFF");
    EXPECT_EQ(backgroundOf(window->element(Element::ready)), "#00FF00");
    EXPECT_EQ(backgroundOf(window->element(Element::flagTara)), "#FFFFFF");
    EXPECT_EQ(textColorOf(window->element(Element::flagTara)), "#000000");

    click(Element::connect);
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    EXPECT_EQ(labelOf(window->element(Element::connect)), "Connect");
    EXPECT_FALSE(window->element(Element::read)->isEnabled());
    // Newest first: later lines go in front of the pane's text.
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(window->element(Element::message))->toPlainText(),
              "port closed\nopening COM4\n");
    EXPECT_EQ(h.state.messages, "port closed\nopening COM4\n");
}

// Catches a pane that grows for the whole run: by its lines, or by an undo history that keeps a
// copy of every line put in front.
TEST_F(QtWindowTest, TheLogPaneKeepsTheNewestFiveThousandLines) {
    Tool tool{h.state, *window, h.port, h.clock, h.trace};
    auto* pane = qobject_cast<QPlainTextEdit*>(window->element(Element::message));
    const auto lineOf = [pane](int number) {
        return pane->document()->findBlockByNumber(number).text();
    };
    for (int i = 1; i <= 5010; ++i) {
        tool.log("line " + std::to_string(i));
        if (i == 5000) {
            EXPECT_EQ(lineOf(0), "line 5000");
            EXPECT_EQ(lineOf(4999), "line 1");
        }
    }
    window->refresh();
    // 5,000 lines, each ended by a newline, and the empty block after the last.
    EXPECT_EQ(pane->document()->blockCount(), 5001);
    EXPECT_EQ(lineOf(0), "line 5010");
    EXPECT_EQ(lineOf(4999), "line 11");
    EXPECT_EQ(lineOf(5000), "");
    EXPECT_EQ(pane->toPlainText().toStdString(), h.state.messages);
    EXPECT_FALSE(pane->document()->isUndoAvailable());
}

// Catches a question that Enter or Escape answers with Yes, and a delete sent without one.
TEST_F(QtWindowTest, DeleteAllDataAsksAndOnlyYesSendsTheCommand) {
    struct Case {
        const char* answer;
        std::function<void(QMessageBox*)> give;
        bool sends;
    };
    const Case cases[] = {
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"No",
         [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton); },
         false},
        {"Yes",
         [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); },
         true},
    };
    Tool tool{h.state, *window, h.port, h.clock, h.trace};
    const LoopConfig config{h.scratch.file("kav-com.xml"), ""};
    qobject_cast<QComboBox*>(window->element(Element::comport))->setEditText("COM4 - test port");
    qobject_cast<QComboBox*>(window->element(Element::channel))->setEditText("07");
    click(Element::connect);
    // The channel's change is an event of its own, before the click.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    }
    ASSERT_TRUE(h.state.line.isRun);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        QString asked;
        bool noIsDefault = false;
        // The question is modal: it is answered from inside its own event loop.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            answer.stop();
            asked = box->windowTitle() + "|" + box->text();
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            c.give(box);
        });
        answer.start(10);
        const std::size_t sentBefore = h.port.written().size();
        click(Element::del);
        ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
        EXPECT_EQ(asked.toStdString(),
                  "Delete all Data|Channel: 07\nDelete all records stored in the scale? Records "
                  "not read out are lost.");
        EXPECT_TRUE(noIsDefault);
        EXPECT_EQ(h.port.written().substr(sentBefore), c.sends ? std::string(deletecommand) : "");
        EXPECT_EQ(window->element(Element::del)->isEnabled(), !c.sends);
    }
}

// Catches an entry that opens something other than the folder the field names, and one that
// fails without a word.
TEST_F(QtWindowTest, OpenFolderFromTheFieldsContextMenuAndTheSettingsMenu) {
    Tool tool{h.state, *window, h.port, h.clock, h.trace};
    const LoopConfig config{h.scratch.file("kav-com.xml"), ""};
    std::vector<QUrl> opened;
    bool opens = true;
    window->setFolderOpener([&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    });
    auto* field = qobject_cast<QLineEdit*>(window->element(Element::folder));
    field->setText(QString::fromStdString(h.scratch.path().string()));
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);

    // The context menu is modal: its first entry is clicked from inside its own event loop.
    QStringList entries;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        QMenu* menu = window->folderMenu();
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        clicker.stop();
        for (QAction* action : menu->actions()) {
            entries << action->text();
        }
        QAction* first = menu->actions().at(0);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(first).center());
    });
    clicker.start(10);
    // What the platform turns a right click into (QTest's click does not make one offscreen).
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                                 field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &rightClick);
    EXPECT_EQ(entries.value(0), "Open folder");
    // The field's own entries stay behind it.
    EXPECT_TRUE(entries.filter("Select All").size() == 1) << entries.join("|").toStdString();
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), h.scratch.path().string());

    opens = false;
    QMenu* settings = window->menuBar()->actions().at(0)->menu();
    for (QAction* entry : settings->actions()) {
        if (entry->text() == "Open folder") {
            entry->trigger();
        }
    }
    ASSERT_EQ(mainLoopPass(tool, config), PassEnd::goOn);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(h.logLines().back(), "cannot open folder " + h.scratch.path().string());
}

// Catches a folder handed to xdg-open where no file manager is registered: xdg-open fails after
// Qt said yes, and the operator learnt nothing. Such a desktop is refused at once.
TEST(FileManager, ADesktopWithoutAFileManagerRefusesTheFolderAtOnce) {
    ScratchDir scratch;
    // An xdg-mime that knows no program for folders, as on a bare X server.
    const std::string fake = scratch.file("xdg-mime");
    writeFile(fake, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", QByteArray::fromStdString(scratch.path().string()) + ":" + path);
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_FALSE(openInFileManager(QUrl::fromLocalFile(QString::fromStdString(scratch.path()))));
    qputenv("PATH", path);
    if (!desktop.isEmpty()) {
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    }
}

}  // namespace
}  // namespace kav::testing
