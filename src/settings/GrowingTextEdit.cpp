/*
 * Keeps a text editor's fixed height in step with its wrapped text. Changes of the document's
 * size, the widget's width or the font all lead to fit(), which turns the line count into pixels
 * between the two limits.
 */
#include "settings/GrowingTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <algorithm>
#include <cmath>

namespace orvik {

// The upper limit is raised to the lower one if it is smaller, since the clamp in fit() needs
// ordered bounds.
GrowingTextEdit::GrowingTextEdit(int minLines, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), minLines_(minLines), maxLines_(std::max(minLines, maxLines)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    fit();
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width can wrap the text differently.
    fit();
}

void GrowingTextEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fit();
    }
}

void GrowingTextEdit::fit() {
    // The plain-text layout measures its document in lines, wrapped lines included.
    const double lines = document()->documentLayout()->documentSize().height();
    // With limits of 2 and 5, one line gives 2, and seven lines give 5 with scrolling.
    const int wanted = std::clamp(int(std::ceil(lines)), minLines_, maxLines_);
    shownLines_ = wanted;
    const int margins = int(std::ceil(2 * document()->documentMargin())) + contentsMargins().top() +
                        contentsMargins().bottom();
    const int height = wanted * fontMetrics().lineSpacing() + margins;
    // Setting the height causes another resize and so another fit(); an unchanged height ends that
    // round.
    if (height != maximumHeight() || height != minimumHeight()) {
        setFixedHeight(height);
    }
}

}  // namespace orvik
