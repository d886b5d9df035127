#include "panel/ChatBubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvik {

namespace {
constexpr int kPadX = 11;
constexpr int kPadY = 8;
}  // namespace

ChatBubble::ChatBubble(ChatMessage::Role role, const QString& text, QWidget* parent)
    : QWidget(parent), role_(role), text_(text) {
    const bool user = role == ChatMessage::Role::user;
    setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("petBubble"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    body_ = new QWidget(this);
    body_->setMaximumWidth(kMaxWidth);
    body_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* padding = new QVBoxLayout(body_);
    padding->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    label_ = PanelStyle::plainLabel(body_, QStringLiteral("bubbleText"));
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label_->setMaximumWidth(kMaxWidth - 2 * kPadX);
    label_->setText(shownText(text_));
    padding->addWidget(label_);

    auto* gap = new QSpacerItem(kSideGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    if (user) {
        row->addSpacerItem(gap);
        row->addWidget(body_, 0, Qt::AlignTop);
    } else {
        row->addWidget(body_, 0, Qt::AlignTop);
        row->addSpacerItem(gap);
    }
    restyle();
}

QString ChatBubble::shownText(const QString& text) {
    return text.isEmpty() ? QStringLiteral("…") : text;
}

void ChatBubble::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    label_->setText(shownText(text_));
}

void ChatBubble::restyle() {
    label_->setFont(PanelStyle::font(13));
    const bool user = role_ == ChatMessage::Role::user;
    PanelStyle::setTextColor(label_, PanelStyle::resolve(user ? Color::abyss() : Color::foam(), *this));
    update();
}

void ChatBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool user = role_ == ChatMessage::Role::user;
    const QColor fill = user ? PanelStyle::resolve(PanelStyle::theme(), *this)
                             : PanelStyle::resolve(Color::foam(), *this, 0.12);
    PanelStyle::paintCard(painter, QRectF(body_->geometry()), fill, 12);
}

}  // namespace orvik
