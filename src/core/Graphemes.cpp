/*
 * Counts and cuts text by walking Qt's grapheme boundaries from the start, so the cost grows with
 * the text walked.
 */
#include "core/Graphemes.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace orvik::Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // The finder starts at 0 and returns -1 past the end, so an empty text counts 0.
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

QString leftStored(const QString& text, qsizetype limit, qsizetype maxUnits) {
    QString kept = left(text, limit);
    if (kept.size() > maxUnits) {
        qsizetype end = std::max<qsizetype>(maxUnits, 0);
        // With maxUnits 2, "a" followed by an emoji of two units would end in half a pair, so only
        // "a" is kept.
        if (end > 0 && kept.at(end - 1).isHighSurrogate()) {
            --end;
        }
        kept.truncate(end);
    }
    return kept;
}

}  // namespace orvik::Graphemes
