#pragma once

#include <QString>
#include <optional>

namespace orvik {

// Typed readers of the user's settings in UserDefaults::shared(). Nothing is cached: every call reads the
// store (and, for the two derived values, the environment) afresh, so a changed setting applies at the next
// read. Safe from any thread. Settings are typed: a number written as text is not a number.
namespace Setting {

// The stored number (an integer reads as its double); the default when absent or of any other type.
double dbl(const QString& key, double fallback);
// The default when absent. Otherwise: a boolean as it is; a number true when non-zero; a text true when it is
// a yes/true word or a non-zero number; anything else false.
bool boolean(const QString& key, bool fallback);
// The stored text when non-empty (a stored number counts as its text form), untrimmed; otherwise the default.
QString str(const QString& key, const QString& fallback);

// The value as text: none when absent; a text as it is, a number in its shortest text form, anything else
// empty.
std::optional<QString> text(const QString& key);

// Font-size factor: ORVIK_FONTSCALE when its whole value is a number (unclamped), else SettingKeys::fontScale
// (kept in 0.85...1.4).
double fontScale();
// Desktop pet opacity: ORVIK_PETOPACITY when its whole value is a number (unclamped), else
// SettingKeys::petOpacity (kept in 0.3...1.0).
double petOpacity();

// The shortest text that reads back as the same number ("3", "1.5").
QString numberText(double value);
// A floating-point number that fills the whole text: optional sign, digits, fraction, exponent, no blanks.
std::optional<double> parseWholeNumber(const QString& text);

}  // namespace Setting
}  // namespace orvik
