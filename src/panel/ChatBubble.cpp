#include "panel/ChatBubble.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "ui/BubbleText.h"

namespace orvik {

ChatBubble::ChatBubble(ChatMessage::Role role, const QString& text, QWidget* parent)
    : QWidget(parent), role_(role), text_(text) {
    setObjectName(role == ChatMessage::Role::user ? QStringLiteral("userBubble")
                                                  : QStringLiteral("petBubble"));
    // A reply grows at the bottom: only what changed is painted again (see resizeEvent).
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    textView_ = new BubbleText(this);
    textView_->setObjectName(QStringLiteral("bubbleText"));
    textView_->setWrapWidth(kMaxWidth - 2 * kPadX);
    textView_->setText(shownText(text_));
    restyle();
}

QString ChatBubble::shownText(const QString& text) {
    return text.isEmpty() ? QStringLiteral("…") : BubbleText::shownPart(text);
}

template <typename Change>
void ChatBubble::changeShown(Change&& change) {
    if (width() <= kSideGap + 2 * kPadX) {
        // Not laid out yet: the column sizes it when it does.
        change();
        updateGeometry();
        return;
    }
    const int before = heightForWidth(width());
    const QRect oldBody = bodyRect();
    change();
    place();
    // Most pieces of a streamed reply land on its last line: then the column around it stays as it is.
    if (heightForWidth(width()) != before) {
        updateGeometry();
    } else if (bodyRect() != oldBody) {
        update(oldBody | bodyRect());
    }
}

void ChatBubble::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    changeShown([this] { textView_->setText(shownText(text_)); });
}

void ChatBubble::appendText(const QString& piece) {
    const qsizetype before = text_.size();
    text_ += piece;
    if (piece.isEmpty() || before > BubbleText::kShownChars) {
        return;  // past the cap what shows stays as it is
    }
    changeShown([this, &piece, before] {
        if (before == 0 || text_.size() > BubbleText::kShownChars) {
            textView_->setText(shownText(text_));  // the "…" goes, or the cut comes
        } else {
            textView_->appendText(piece);
        }
    });
}

QColor ChatBubble::backdrop(const QWidget& widget) {
    return PanelStyle::over(PanelStyle::resolve(Color::foam(), widget, 0.04),
                            PanelStyle::resolve(Color::abyss(), widget));
}

QColor ChatBubble::bodyColor() const {
    if (role_ == ChatMessage::Role::user) {
        return PanelStyle::resolve(PanelStyle::theme(), *this);
    }
    return PanelStyle::over(PanelStyle::resolve(Color::foam(), *this, 0.12), backdrop(*this));
}

int ChatBubble::textWidthFor(int width) const {
    const int wrap = std::clamp(std::min(kMaxWidth, width - kSideGap) - 2 * kPadX, 1, kMaxWidth - 2 * kPadX);
    textView_->setWrapWidth(wrap);
    return std::min(textView_->naturalWidth(), wrap);
}

QSize ChatBubble::sizeHint() const {
    const int text = textWidthFor(kMaxWidth + kSideGap);
    return {text + 2 * kPadX + kSideGap, textView_->heightFor(text) + 2 * kPadY};
}

int ChatBubble::heightForWidth(int width) const {
    return textView_->heightFor(textWidthFor(width)) + 2 * kPadY;
}

QRect ChatBubble::bodyRect() const {
    const int text = textWidthFor(width());
    const int body = text + 2 * kPadX;
    const int x = role_ == ChatMessage::Role::user ? width() - body : 0;
    return {x, 0, body, height()};
}

void ChatBubble::place() {
    const QRect body = bodyRect();
    textView_->setGeometry(body.adjusted(kPadX, kPadY, -kPadX, -kPadY));
}

void ChatBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
    const QSize before = event->oldSize();
    if (before.width() == width() && before.height() < height()) {
        // The rounded bottom moved down: its old place is painted again with what grew.
        update(QRect(0, std::max(0, before.height() - kPadY - kCorner), width(), height()));
    } else {
        update();
    }
}

void ChatBubble::restyle() {
    textView_->setTextFont(PanelStyle::font(13));
    const bool user = role_ == ChatMessage::Role::user;
    textView_->setColor(PanelStyle::resolve(user ? Color::abyss() : Color::foam(), *this));
    textView_->setBackground(bodyColor());
    updateGeometry();
    place();
    update();
}

void ChatBubble::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QColor fill = bodyColor();
    const QRect body = bodyRect();
    // A long reply repaints a strip at a time: away from the rounded ends a plain fill does.
    const QRect dirty = event->rect();
    if (dirty.top() >= body.top() + kCorner && dirty.bottom() <= body.bottom() - kCorner) {
        painter.fillRect(dirty & body, fill);
        return;
    }
    PanelStyle::paintCard(painter, QRectF(body), fill, kCorner);
}

}  // namespace orvik
