/*
 * Keeps the full text apart from the shorter text that QLabel holds. A new text, line limit, width
 * or font runs refit(), which cuts the full text with clamp() and hands the result to QLabel.
 * heightForWidth() measures the same cut, so the height given to the layout and the lines shown
 * agree. Text put in through QLabel's own setText() is replaced at the next refit().
 */
#include "ui/ClampedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace orvik {

namespace {

constexpr QChar kEllipsis(0x2026);
// Wide enough for a few characters; the layout gives the label its real width.
constexpr int kMinimumWidth = 40;
constexpr int kPreferredWidth = 260;

}  // namespace

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);  // the lines are broken here, so the label never breaks them differently
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setFullText(const QString& text) {
    if (text == full_) {
        return;
    }
    full_ = text;
    refit();
    updateGeometry();
}

void ClampedLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    refit();
    updateGeometry();
}

QString ClampedLabel::clamp(const QString& text, const QFont& font, int width, int maxLines) {
    if (text.isEmpty() || width <= 0 || maxLines < 1) {
        return {};
    }
    QString laid = text;
    // QTextLayout breaks at a line separator but not at a line feed. The swap is one character for
    // one, so the line positions below index `laid` directly.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    const QFontMetrics metrics(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        QString piece = laid.mid(line.textStart(), line.textLength());
        piece.remove(QChar::LineSeparator);
        while (piece.endsWith(QLatin1Char(' '))) {
            piece.chop(1);
        }
        // With maxLines 3 this holds once two lines are stored and the third ends before the text
        // does; a third line that reaches the end is kept whole below.
        if (int(lines.size()) == maxLines - 1 && line.textStart() + line.textLength() < laid.size()) {
            // The last line that shows is that laid-out line itself, marked as cut: the text after it
            // (a next paragraph too) never joins it.
            lines << metrics.elidedText(piece + kEllipsis, Qt::ElideRight, width);
            break;
        }
        lines << piece;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right() - 2 * margin();
    const QString shown = clamp(full_, font(), inner, maxLines_);
    if (shown.isEmpty()) {
        return m.top() + m.bottom() + 2 * margin();
    }
    // The rectangle is far taller than the text needs, and without a word wrap flag only the line
    // feeds from clamp() break lines.
    const QRect box =
        fontMetrics().boundingRect(QRect(0, 0, std::max(1, inner), 1 << 20), int(alignment()), shown);
    return box.height() + m.top() + m.bottom() + 2 * margin();
}

QSize ClampedLabel::sizeHint() const {
    // An advance of 300 gives 302, capped at 260 before the margins are added; an advance of 100
    // gives 102, with two pixels to spare.
    const int natural = fontMetrics().horizontalAdvance(full_) + 2;
    const int width = std::min(natural, kPreferredWidth) + contentsMargins().left() +
                      contentsMargins().right() + 2 * margin();
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
    return {kMinimumWidth, full_.isEmpty() ? 0 : fontMetrics().height()};
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    refit();
    QLabel::resizeEvent(event);
}

void ClampedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
        updateGeometry();
    }
}

void ClampedLabel::refit() {
    const QString shown = clamp(full_, font(), contentsRect().width() - 2 * margin(), maxLines_);
    // setText() makes a QLabel announce new geometry, so an unchanged cut is not set again during
    // a resize.
    if (shown != text()) {
        setText(shown);
    }
}

}  // namespace orvik
