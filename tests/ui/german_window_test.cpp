// The window in German: labels and menus, Qt's own texts, and the status line and log pane that
// fit in both languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <memory>

#include "loop/startup.h"
#include "settings/catalog.h"
#include "settings/settings_file.h"
#include "support/harness.h"
#include "ui/qt_translations.h"
#include "ui/qt_window.h"

namespace kav::testing {
namespace {

TEST(GermanWindow, ShowsTheGermanLabelsAndMenus) {
    Harness h;
    const std::string path = h.settingsFileIn("de");

    ToolState state;
    const std::string message = startup(state, h.port, path, "/work", KAV_LOCALE_DIR);
    QtWindow window(windowSetup(state, message));
    window.show();

    const auto label = [&](Element key) {
        return qobject_cast<QPushButton*>(window.element(key))->text().toStdString();
    };
    EXPECT_EQ(label(Element::connect), "Verbinden");
    EXPECT_EQ(label(Element::read), "Daten auslesen");
    EXPECT_EQ(label(Element::del), "Alle Daten löschen");
    EXPECT_EQ(label(Element::browser), "Durchsuchen");
    EXPECT_EQ(label(Element::print), "Drucken");
    EXPECT_EQ(label(Element::total), "Summe");

    QStringList frames;
    for (const QGroupBox* frame : window.findChildren<QGroupBox*>()) {
        frames << frame->title();
    }
    EXPECT_EQ(frames.join("|").toStdString(),
              "Gewicht|Verbindung - Schnittstelle|Kanal - Daten|Ablageordner|Fernbedienung|"
              "Protokoll");

    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) {
        menus << menu->text();
        for (QAction* entry : menu->menu()->actions()) {
            menus << entry->text();
        }
    }
    EXPECT_EQ(menus.join("|").toStdString(),
              "Einstellungen|Aktuelle Einstellungen als Standard speichern|Einheit wechseln|"
              "Datenlogger|Gewichtsverlauf|Vollbild|Automatisch neu verbinden|"
              "Auslesungen auch als Tabelle (.xlsx)|KAV.csv und data.csv als .xlsx schreiben|"
              "Verbindungen...|Ordner öffnen|Beenden|Hilfe|Über...|Sprache|"
              "Englisch|Deutsch");
    QStringList legend;
    for (const Element lamp :
         {Element::ready, Element::pulsegraph, Element::flagTara, Element::flagAdd}) {
        legend << window.element(lamp)->toolTip();
    }
    EXPECT_EQ(legend.join("|").toStdString(), "stabil|Daten|Tara aktiv|Summe offen");

    // The answers of a question are German too.
    QString answers;
    QTimer::singleShot(50, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            answers =
                box->button(QMessageBox::Yes)->text() + "|" + box->button(QMessageBox::No)->text();
            box->button(QMessageBox::No)->click();
        }
    });
    EXPECT_FALSE(window.askYesNoDefaultNo("KAV-Setup-Tool", "?"));
    EXPECT_EQ(answers.toStdString(), "Ja|Nein");
    EXPECT_EQ(window.windowTitle().toStdString(), "KAV-Setup-Tool v0.88");

    installCatalog("none", "/nonexistent");
}

// Catches a status line cut off at the window's default size: "broker not connected, 5 messa".
TEST(StatusLine, TheLongestLineFitsAtTheDefaultSizeInEnglishAndGerman) {
    for (const char* language : {"en", "de"}) {
        Harness h;
        const std::string path = h.settingsFileIn(language);
        ToolState state;
        const std::string message = startup(state, h.port, path, "/work", KAV_LOCALE_DIR);
        QtWindow window(windowSetup(state, message));
        window.show();
        const std::string text = "/dev/ttyUSB0, 19200 " + _("baud") + ", " + _("last frame:") +
                                 " 1234 s | " + _("broker not connected") + ", 12345 " +
                                 _("messages waiting");
        window.setText(Element::status, text);
        const auto* status = qobject_cast<QLabel*>(window.element(Element::status));
        ASSERT_NE(status, nullptr);
        const QRect needed =
            status->fontMetrics().boundingRect(QRect(0, 0, status->contentsRect().width(), 1000),
                                               Qt::TextWordWrap, QString::fromStdString(text));
        EXPECT_LE(needed.height(), status->contentsRect().height()) << language << ": " << text;
        EXPECT_LE(needed.width(), status->contentsRect().width()) << language;
        // The line lies inside the window as it opens.
        const QPoint end = status->mapTo(&window, QPoint(status->width(), status->height()));
        EXPECT_LE(end.x(), window.width()) << language;
        EXPECT_LE(end.y(), window.height()) << language;
        EXPECT_EQ(status->toolTip().toStdString(), text);
        installCatalog("none", "/nonexistent");
    }
}

// Catches Qt's own texts left in English in a German window: the folder chooser and the folder
// field's context menu come from Qt, not from the tool's catalog.
TEST(GermanWindow, QtsOwnDialogAndMenuTextsAreGermanToo) {
    Harness h;
    ToolState state;
    const std::string message =
        startup(state, h.port, h.settingsFileIn("de"), "/work", KAV_LOCALE_DIR);
    EXPECT_THAT(installQtTranslations("de", "/nonexistent"), ::testing::EndsWith("qtbase_de.qm"));
    {
        QtWindow window(windowSetup(state, message));
        window.show();

        // The dialog Browse opens, as Qt draws it itself.
        QFileDialog chooser(&window);
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        const auto* lookIn = chooser.findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text().toStdString(), "Suchen in:");
        QStringList buttons;
        for (const QAbstractButton* button :
             chooser.findChild<QDialogButtonBox*>("buttonBox")->buttons()) {
            buttons << button->text();
        }
        buttons.sort();
        EXPECT_EQ(buttons.join("|").toStdString(), "&Auswählen|Abbrechen");
        const auto* files = chooser.findChild<QTreeView*>("treeView");
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Größe");

        auto* folder = qobject_cast<QLineEdit*>(window.element(Element::folder));
        ASSERT_NE(folder, nullptr);
        const std::unique_ptr<QMenu> menu(folder->createStandardContextMenu());
        QStringList entries;
        for (const QAction* entry : menu->actions()) {
            entries << entry->text();
        }
        EXPECT_TRUE(entries.join("|").contains("Rückgängig")) << entries.join("|").toStdString();
        EXPECT_TRUE(entries.join("|").contains("Ausschneiden")) << entries.join("|").toStdString();
    }
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    installCatalog("none", "/nonexistent");
}

// Catches a log pane whose lowest line is cut through: the pane holds whole lines only, in
// either language (each with its own fonts and texts).
TEST(LogPane, ShowsWholeLinesOnlyInEnglishAndGerman) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        Harness h;
        ToolState state;
        const std::string message =
            startup(state, h.port, h.settingsFileIn(language), "/work", KAV_LOCALE_DIR);
        QtWindow window(windowSetup(state, message));
        window.show();
        std::string lines;
        for (int i = 12; i > 0; --i) {
            lines += _("opening") + " /dev/ttyUSB" + std::to_string(i) + "\n";
        }
        window.setText(Element::message, lines);
        QApplication::processEvents();
        auto* pane = qobject_cast<QPlainTextEdit*>(window.element(Element::message));
        ASSERT_NE(pane, nullptr);
        const int visibleHeight = pane->viewport()->height();
        int whole = 0;
        for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
            QTextCursor cursor(block);
            const QRect line = pane->cursorRect(cursor);
            if (line.top() >= visibleHeight) {
                break;
            }
            // The caret's rectangle starts where the line does; the line is as high as its layout.
            const qreal bottom = line.top() + block.layout()->boundingRect().height();
            EXPECT_LE(bottom, visibleHeight)
                << "line " << block.blockNumber() + 1 << " cut at " << visibleHeight;
            ++whole;
        }
        EXPECT_GE(whole, 5);
        installCatalog("none", "/nonexistent");
    }
}

}  // namespace
}  // namespace kav::testing
