#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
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
              "Datenlogger|Gewichtsverlauf|Automatisch neu verbinden|Ordner "
              "öffnen|Beenden|Hilfe|Über...|Sprache|"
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

}  // namespace
}  // namespace kav::testing
