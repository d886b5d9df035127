/*
 * Lays out, paints and selects a bubble's text, held as a list of chunks stacked from top to
 * bottom. Changes of text or font mark the layout stale by setting laidWidth_ to -1, and
 * ensureLaidOut rebuilds it when a size, a paint or a mouse position next needs it. Text appended
 * at the wrap width skips that: just the last chunk is laid out again, then split so that its last
 * line becomes the new tail. Selection ends are offsets into the whole text, so painting and hit
 * testing convert them with the chunk's start.
 */
#include "ui/BubbleText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

// A chunk keeps this many lines before its top ones are frozen: each growth lays out at most these again.
constexpr int kTailLines = 1;
// Wrapping at word boundaries measures the rest of a word longer than a line again for every line it takes,
// so a run of thousands of characters without a break opportunity would take seconds; a text holding a
// word this long breaks anywhere.
constexpr qsizetype kLongestWord = 200;

// Measures the distance between neighbouring line-break opportunities; the end of the text counts
// as one. An unbroken run of 450 characters gives 450 - 0 > 200 and is long, while a run of
// exactly 200 is not.
bool hasLongWord(const QString& text) {
    if (text.size() <= kLongestWord) {
        return false;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        if (at - from > kLongestWord) {
            return true;
        }
        from = at;
    }
    return false;
}

QTextOption wrapping(const QString& text) {
    QTextOption option;
    option.setWrapMode(hasLongWord(text) ? QTextOption::WrapAnywhere
                                         : QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

}  // namespace

BubbleText::BubbleText(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Static contents let a resize repaint just the newly exposed area, so resizeEvent must ask
    // for a full repaint when lines move. With opaque painting Qt no longer clears the background,
    // so paintEvent has to fill it.
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here because the chunks' unique_ptr needs the complete QTextLayout, which the header
// only declares.
BubbleText::~BubbleText() = default;

void BubbleText::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    // Going from "Hel" to "Hello" appends "lo" and keeps the finished lines.
    if (text.size() > text_.size() && text.startsWith(text_)) {
        appendText(text.sliced(text_.size()));
        return;
    }
    text_ = text;
    anchor_ = cursor_ = -1;
    laidWidth_ = -1;
    update();
    updateGeometry();
}

void BubbleText::appendText(const QString& piece) {
    if (piece.isEmpty()) {
        return;
    }
    text_ += piece;
    anchor_ = cursor_ = -1;
    // Laid out at the wrap width, a text that only grew keeps every line but its last.
    if (laidWidth_ == wrapWidth_ && !chunks_.empty()) {
        // Read before layoutTail, which may push a new last chunk that starts lower down.
        const double oldTop = chunks_.back().top;
        layoutTail();
        // Only the last line and what came after it can look different.
        update(QRect(0, int(std::floor(oldTop)), width(), height()));
    } else {
        laidWidth_ = -1;
        update();
    }
    updateGeometry();
}

void BubbleText::setTextFont(const QFont& font) {
    font_ = font;
    laidWidth_ = -1;
    updateGeometry();
    update();
}

// The layout holds no colour, so a repaint is enough.
void BubbleText::setColor(const QColor& color) {
    color_ = color;
    update();
}

void BubbleText::setBackground(const QColor& color) {
    background_ = color;
    update();
}

// The existing lines stay until naturalWidth asks for the new width. Until they match it,
// appendText takes its full-layout path.
void BubbleText::setWrapWidth(int width) {
    if (width != wrapWidth_) {
        wrapWidth_ = width;
        updateGeometry();
    }
}

// Lays out everything from chunk.start to the end of the text, with line positions counted from
// the chunk's own top. start and laidWidth_ must be set beforehand.
void BubbleText::layoutChunk(Chunk& chunk) const {
    QString part = text_.mid(chunk.start);
    // A text layout breaks its line only at a line separator; a line feed, one for one, keeps every position
    // (and the text that is copied) as it is.
    part.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    chunk.layout = std::make_unique<QTextLayout>(part, font_);
    chunk.layout->setTextOption(wrapping(part));
    // Without the cache Qt drops the shaping results after endLayout and has to redo them for
    // drawing.
    chunk.layout->setCacheEnabled(true);
    chunk.layout->beginLayout();
    double y = 0;
    int lines = 0;
    while (true) {
        QTextLine line = chunk.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLeadingIncluded(true);
        // The width decides which characters the line takes, so it must be set before the height
        // is read.
        line.setLineWidth(laidWidth_);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    chunk.layout->endLayout();
    chunk.lines = lines;
    chunk.height = y;
    laidOut_ += part.size();
}

// Splits off the last line. A tail of five lines, each 20 high, keeps four lines and height 80,
// and the fifth line's text becomes a new chunk 80 below the tail's top.
void BubbleText::freezeTail() const {
    Chunk& tail = chunks_.back();
    if (tail.lines <= kTailLines) {
        return;
    }
    // The top lines stay as they are; a new tail starts at the first line that may still change.
    const QTextLine first = tail.layout->lineAt(tail.lines - kTailLines);
    Chunk next;
    next.start = tail.start + first.textStart();
    next.top = tail.top + first.y();
    tail.lines -= kTailLines;
    tail.height = first.y();
    layoutChunk(next);
    next.top = tail.top + tail.height;
    // This may reallocate the vector and leave the tail reference dangling, so it comes last.
    chunks_.push_back(std::move(next));
}

void BubbleText::layoutAll(int width) const {
    // At least 1, which keeps -1 free to mean that there is no valid layout.
    laidWidth_ = std::max(1, width);
    chunks_.clear();
    Chunk all;
    layoutChunk(all);
    chunks_.push_back(std::move(all));
    freezeTail();
}

// Needs a chunk to exist and a valid laidWidth_, which appendText checks. A tail that grows from
// one line to three becomes a frozen chunk of two lines and a new tail of one.
void BubbleText::layoutTail() const {
    Chunk& tail = chunks_.back();
    layoutChunk(tail);
    freezeTail();
}

void BubbleText::ensureLaidOut(int width) const {
    if (width == laidWidth_) {
        return;
    }
    // A text on one line that fits both widths looks the same at either.
    if (laidWidth_ >= 0 && chunks_.size() == 1 && chunks_.front().lines <= 1) {
        const QTextLine line = chunks_.front().layout->lineAt(0);
        if (!line.isValid() || (line.naturalTextWidth() <= width && line.naturalTextWidth() <= laidWidth_)) {
            return;
        }
    }
    layoutAll(width);
}

double BubbleText::totalHeight() const {
    if (chunks_.empty()) {
        return 0;
    }
    return chunks_.back().top + chunks_.back().height;
}

int BubbleText::naturalWidth() {
    ensureLaidOut(wrapWidth_);
    if (chunks_.size() == 1 && chunks_.front().lines <= 1) {
        const QTextLine line = chunks_.front().layout->lineAt(0);
        // Rounded up, 90.3 to 91, so that the widget is not a fraction too narrow for its line.
        return line.isValid() ? int(std::ceil(line.naturalTextWidth())) : 0;
    }
    return wrapWidth_;
}

int BubbleText::heightFor(int width) {
    ensureLaidOut(width);
    return int(std::ceil(totalHeight()));
}

// The width comes first because the height depends on it. A single line fits its own natural
// width, so the second step reuses the first layout.
QSize BubbleText::sizeHint() const {
    auto* self = const_cast<BubbleText*>(this);
    const int width = self->naturalWidth();
    return {width, self->heightFor(width)};
}

int BubbleText::heightForWidth(int width) const {
    return const_cast<BubbleText*>(this)->heightFor(width);
}

void BubbleText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int before = laidWidth_;
    ensureLaidOut(width());
    if (laidWidth_ != before) {
        update();
    }
}

void BubbleText::paintEvent(QPaintEvent* event) {
    ensureLaidOut(width());
    QPainter painter(this);
    // The cursor may lie before the anchor after a backward drag. Without a selection both are -1
    // and no highlight is drawn.
    const int from = std::min(anchor_, cursor_);
    const int to = std::max(anchor_, cursor_);
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(0.45f);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, background_);
    painter.setPen(color_);
    for (const Chunk& chunk : chunks_) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1.
        if (chunk.top > dirty.bottom() + 1 || chunk.top + chunk.height < dirty.top()) {
            continue;
        }
        // Goes by chunk.lines, not the layout's own line count: a frozen layout still contains the
        // line that the next chunk draws.
        for (int i = 0; i < chunk.lines; ++i) {
            const QTextLine line = chunk.layout->lineAt(i);
            const QPointF origin(0, chunk.top);
            if (origin.y() + line.y() > dirty.bottom() + 1 ||
                origin.y() + line.y() + line.height() < dirty.top()) {
                continue;
            }
            if (from >= 0 && from != to) {
                // Line positions count from the chunk's start. In a chunk starting at 40, a first
                // line of 12 characters covers 40 to 52; a selection from 45 to 60 is cut to 45 to
                // 52, which is 5 to 12 within the chunk.
                const int lineStart = chunk.start + line.textStart();
                const int lineEnd = lineStart + line.textLength();
                const int a = std::max(from, lineStart);
                const int b = std::min(to, lineEnd);
                if (a < b) {
                    const double x1 = line.cursorToX(a - chunk.start);
                    const double x2 = line.cursorToX(b - chunk.start);
                    painter.fillRect(
                        QRectF(std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height()),
                        highlight);
                }
            }
            line.draw(&painter, origin);
        }
    }
}

// Points above the text fall on the first line and points below it on the last, so a drag may
// leave the text.
int BubbleText::cursorAt(const QPointF& point) const {
    ensureLaidOut(width());
    for (const Chunk& chunk : chunks_) {
        for (int i = 0; i < chunk.lines; ++i) {
            const QTextLine line = chunk.layout->lineAt(i);
            const double bottom = chunk.top + line.y() + line.height();
            const bool lastLine = &chunk == &chunks_.back() && i == chunk.lines - 1;
            if (point.y() < bottom || lastLine) {
                return chunk.start + line.xToCursor(point.x());
            }
        }
    }
    return int(text_.size());
}

void BubbleText::mousePressEvent(QMouseEvent* event) {
    // Other buttons leave the selection alone, so a right click can still copy it.
    if (event->button() == Qt::LeftButton) {
        anchor_ = cursor_ = cursorAt(event->position());
        update();
    }
    QWidget::mousePressEvent(event);
}

void BubbleText::mouseMoveEvent(QMouseEvent* event) {
    // Text arriving during a drag resets the anchor to -1; the drag then selects nothing until the
    // next press.
    if ((event->buttons() & Qt::LeftButton) && anchor_ >= 0) {
        cursor_ = cursorAt(event->position());
        update();
    }
}

void BubbleText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selectAll();
    }
}

void BubbleText::selectAll() {
    anchor_ = 0;
    cursor_ = int(text_.size());
    update();
}

QString BubbleText::selectedText() const {
    if (anchor_ < 0 || anchor_ == cursor_) {
        return {};
    }
    const int from = std::min(anchor_, cursor_);
    return text_.mid(from, std::abs(cursor_ - anchor_));
}

void BubbleText::copySelection() const {
    const QString selected = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!selected.isEmpty()) {
        QApplication::clipboard()->setText(selected);
    }
}

void BubbleText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BubbleText::contextMenuEvent(QContextMenuEvent* event) {
    // Shown without a loop of its own: the main thread keeps running while it is open.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("拷贝"), this, &BubbleText::copySelection);
    // Decided when the menu opens, but copySelection reads the selection again when chosen, so
    // text that grew in between leaves nothing to copy.
    copy->setEnabled(!selectedText().isEmpty());
    menu->addAction(QStringLiteral("全选"), this, &BubbleText::selectAll);
    menu->popup(event->globalPos());
}

}  // namespace orvik
