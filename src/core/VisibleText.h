#pragma once

#include <QString>

namespace orvik {

// Outside text (an agent's command above all) shown so that nothing in it can hide what follows: line breaks
// are marked, tabs and other control characters become visible symbols, and characters that change how a line
// reads without showing themselves (bidirectional overrides and isolates, zero-width marks, line and
// paragraph separators) become their code points. Everything else stays as it is.
namespace VisibleText {

struct Shown {
    QString text;
    bool cut = false;  // characters of the source were left out
};

// The visible form of the first `maxChars` characters (code points) of `text`; with `keepBreaks` a line break
// is marked and kept, without it only marked, so the result is one line. A negative `maxChars` takes all.
Shown of(const QString& text, qsizetype maxChars = -1, bool keepBreaks = true);

}  // namespace VisibleText
}  // namespace orvik
