#pragma once

#include <QString>

// Blanks as names, labels and key files take them: tabs and the Unicode space separators (the ideographic
// space included). Line breaks are not blanks here: a text that keeps its lines keeps them.
namespace orvik::Blanks {

bool isBlank(QChar c);
// The text without blanks at either end.
QString trimmed(const QString& text);
// True for an empty text too.
bool isAllBlank(const QString& text);

}  // namespace orvik::Blanks
