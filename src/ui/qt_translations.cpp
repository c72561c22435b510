// Installing Qt's own translations, from beside the program or where Qt keeps them.
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kav {

std::string installQtTranslations(const std::string& language,
                                  const std::string& programDirectory) {
    if (language.empty() || language == "en") {
        return {};
    }
    const QString folders[] = {
        QString::fromStdString(programDirectory) + "/translations",
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // The application owns the translators, so they last as long as any window.
    std::string installed;
    for (const char* catalog : {"qtbase", "qtserialport"}) {
        for (const QString& folder : folders) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(QString(catalog) + "_" + QString::fromStdString(language),
                                 folder) &&
                QCoreApplication::installTranslator(translator)) {
                if (installed.empty()) {
                    installed = translator->filePath().toStdString();
                }
                break;
            }
            delete translator;
        }
    }
    return installed;
}

}  // namespace kav
