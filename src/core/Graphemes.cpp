#include "core/Graphemes.h"

#include <QTextBoundaryFinder>

namespace orvik::Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0) {
        ++n;
    }
    return n;
}

QString left(const QString& text, qsizetype limit) {
    if (limit <= 0) {
        return {};
    }
    // Each character takes at least one code unit, so a text this short cannot exceed the limit.
    if (text.size() <= limit) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype n = 0; n < limit; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        end = next;
    }
    return text.left(end);
}

}  // namespace orvik::Graphemes
