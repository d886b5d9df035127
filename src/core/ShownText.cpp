#include "core/ShownText.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace orvik::ShownText {

QString part(const QString& text) {
    if (text.size() <= kShownChars) {
        return text;
    }
    // Whether the cut splits a character is decided by what comes before it and the one character after it
    // (two code units at most), so the rest of the text, however long, is not looked at.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(text).first(std::min(text.size(), kShownChars + 2)));
    finder.setPosition(kShownChars);
    const qsizetype end =
        finder.isAtBoundary() ? kShownChars : std::max<qsizetype>(0, finder.toPreviousBoundary());
    return text.left(end) + QStringLiteral("…\n（这条消息太长，这里只显示前 %1 个字）").arg(kShownChars);
}

}  // namespace orvik::ShownText
