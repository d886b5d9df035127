#pragma once

#include <QString>
#include <initializer_list>

class QPushButton;
class QWidget;

namespace orvik {

// The pages' action buttons: in the body font, named for tests, laid out in a row on the leading side.
namespace ButtonRow {

// A push button named `name`; a destructive one reads in red. A symbol, when named, leads the text in the
// text's colour.
QPushButton* button(const char* name, const QString& text = {}, bool destructive = false,
                    const QString& symbol = {});
// The buttons side by side on the leading side, centred vertically.
QWidget* row(std::initializer_list<QPushButton*> buttons);

}  // namespace ButtonRow
}  // namespace orvik
