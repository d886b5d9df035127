#pragma once

#include <QString>

namespace orvik {

// Character limits on text that users read or models receive count what a reader sees as one character (a
// grapheme cluster: a letter with its combining marks, an emoji sequence, a CJK ideograph), never bytes or
// UTF-16 code units, so a cut never splits a character in two.
namespace Graphemes {

qsizetype count(const QString& text);

// The first `limit` characters; the whole text when it has no more. A limit of zero or less gives "".
QString left(const QString& text, qsizetype limit);

// left(), cut further to at most `maxUnits` code units as the text is stored (never inside a surrogate
// pair): one character may carry any number of combining marks, and what is stored and sent is code units.
// For text from outside that goes on to a service.
QString leftStored(const QString& text, qsizetype limit, qsizetype maxUnits);

}  // namespace Graphemes
}  // namespace orvik
