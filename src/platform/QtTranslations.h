#pragma once

#include <QLocale>

class QTranslator;

namespace orvik {

// Qt's own texts (the buttons of its dialogs, the file dialog's labels, the menu of every text field) in
// `locale`'s language: Qt's "qtbase" translation from where Qt keeps its translations, installed into the
// running application, which owns it. Null when there is none for that language, and Qt's English stays.
QTranslator* installQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace orvik
