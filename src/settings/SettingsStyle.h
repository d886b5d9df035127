#pragma once

#include <QFont>

class QAbstractButton;

namespace orvik {

// The fonts and fixed colours of the settings pages. Every font is the system font at a point size times the
// user's font-size factor, read when the page is built.
namespace SettingsStyle {

enum class TextStyle {
    body,     // 13 pt: row titles and values
    callout,  // 12 pt: explanations beside a row
    caption,  // 10 pt: hints under a row, notes, file paths
    footer,   // 11 pt: the small text under a form section
    header,   // 11 pt semibold: the title above a form section
};

QFont font(TextStyle style);

// A button whose action destroys or ends something: red text, in either appearance.
void markDestructive(QAbstractButton* button);

}  // namespace SettingsStyle
}  // namespace orvik
