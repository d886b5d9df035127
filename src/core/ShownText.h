#pragma once

#include <QString>

namespace orvik::ShownText {

// The most characters a bubble, a card or a notification shows of one text: laying out one unbroken word
// takes time that grows faster than its length, so a longer text shows its start and says it was cut.
inline constexpr qsizetype kShownChars = 16384;

// What is shown of a text: the text itself, or its start up to kShownChars code units (never splitting a
// character) and a line saying it was cut.
QString part(const QString& text);

}  // namespace orvik::ShownText
