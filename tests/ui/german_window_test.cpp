#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "loop/startup.h"
#include "settings/catalog.h"
#include "settings/settings_file.h"
#include "support/harness.h"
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

    const auto label = [&](const char* key) {
        return qobject_cast<QPushButton*>(window.element(key))->text().toStdString();
    };
    EXPECT_EQ(label("-connect-"), "Verbinden");
    EXPECT_EQ(label("-read-"), "Daten auslesen");
    EXPECT_EQ(label("-del-"), "Alle Daten löschen");
    EXPECT_EQ(label("browser"), "Durchsuchen");
    EXPECT_EQ(label("-print-"), "Drucken");
    EXPECT_EQ(label("-total-"), "Summe");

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
              "Datenlogger|Gewichtsverlauf|Automatisch neu verbinden|"
              "Auslesungen auch als Tabelle (.xlsx)|KAV.csv und data.csv als .xlsx schreiben|"
              "Ordner öffnen|Beenden|Hilfe|Über...|Sprache|"
              "Englisch|Deutsch");
    QStringList legend;
    for (const char* lamp : {"ready", "pulsegraph", "-flag-tara-", "-flag-add-"}) {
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
        window.setText("status", text);
        const auto* status = qobject_cast<QLabel*>(window.element("status"));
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

}  // namespace
}  // namespace kav::testing
