/*
 * Loads Qt's "qtbase" catalogue for a locale and hooks it into the running application, giving
 * null whenever a step fails.
 */
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace orvik {

QTranslator* installQtTranslations(const QLocale& locale) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return nullptr;
    }
    auto* translator = new QTranslator(app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // The application is already its parent, so without this a failed attempt would linger
        // until exit.
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace orvik
