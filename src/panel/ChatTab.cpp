/*
 * Lays out the chat tab as one column and keeps it in step with the store. Store signals carry
 * only the news that something changed: the handlers read the present state again and set the
 * widgets from it. Typed text takes one way out, through sendDraft() and the replaceable sender_,
 * whose answer decides whether the field is emptied. Handlers that run after construction check
 * store_ first, because the guarded pointer turns null if the store goes before the tab.
 */
#include "panel/ChatTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/OrvikTheme.h"
#include "panel/ChatTimelineView.h"
#include "panel/QuotaBarsView.h"
#include "platform/SymbolIcons.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

// Side of the send symbol before scaling; showSendIcon() passes it through PanelStyle::scaled.
constexpr double kSendSize = 24;

// The faint rounded card the conversation scrolls on.
class TimelineCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.04), 12);
    }
};

}  // namespace

// The signals connected here report later changes only, so the constructor ends by running the
// same show methods once for the starting state. showSendIcon() is not called by name because
// restyle() does it.
ChatTab::ChatTab(PetStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("chatTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    quota_ = new QuotaBarsView(this);
    quota_->setQuota(store.account().quota());
    column->addWidget(quota_);

    banner_ = PanelStyle::plainLabel(this, QStringLiteral("quotaBanner"));
    banner_->setText(QStringLiteral("今日对话额度已用完"));
    column->addWidget(banner_);

    timelineCard_ = new TimelineCard(this);
    timelineCard_->setObjectName(QStringLiteral("timelineCard"));
    auto* inCard = new QVBoxLayout(timelineCard_);
    // Inside the rounded corners: the conversation's column is square and opaque.
    inCard->setContentsMargins(4, 4, 4, 4);
    timeline_ = new ChatTimelineView(store.chat().timeline(), timelineCard_);
    inCard->addWidget(timeline_);
    // The only item in the column with a stretch factor, so spare height goes to the conversation
    // and not to the bars or the input row.
    column->addWidget(timelineCard_, 1);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("chatInput"));
    input_->setFrame(false);
    send_ = new QToolButton(this);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setAutoRaise(true);
    send_->setCursor(Qt::PointingHandCursor);
    send_->setAccessibleName(QStringLiteral("发送"));
    // A click on the button leaves the keyboard focus in the field, so typing can go on after
    // sending.
    send_->setFocusPolicy(Qt::NoFocus);
    inputRow->addWidget(input_, 1, Qt::AlignVCenter);
    inputRow->addWidget(send_, 0, Qt::AlignVCenter);
    column->addLayout(inputRow);

    // With the store gone this answers false, which sendDraft() treats like a refused text: it
    // stays in the field.
    sender_ = [this](const QString& text) { return store_ != nullptr && store_->send(text); };
    connect(input_, &QLineEdit::returnPressed, this, &ChatTab::sendDraft);
    connect(send_, &QToolButton::clicked, this, &ChatTab::sendDraft);
    connect(&store.account(), &AccountState::quotaChanged, this, [this] {
        if (store_ != nullptr) {
            quota_->setQuota(store_->account().quota());
        }
    });
    connect(&store.chat(), &ChatState::chatHealthChanged, this, &ChatTab::showState);
    connect(&store.chat(), &ChatState::thinkingChanged, this, &ChatTab::showState);
    connect(&store.companion(), &CompanionState::personaChanged, this, &ChatTab::showPlaceholder);
    connect(&store.companion(), &CompanionState::moodChanged, this, &ChatTab::showSendIcon);
    showState();
    showPlaceholder();
    restyle();
}

QString ChatTab::draft() const {
    return input_->text();
}

void ChatTab::sendDraft() {
    // The sender is asked first, even for blanks. If it answers false, "hi" stays as typed while a
    // field of two spaces is cleared.
    const QString text = input_->text();
    // A turn that is running keeps the text for the next try; blanks simply go.
    if (sender_(text) || text.trimmed().isEmpty()) {
        input_->clear();
    }
}

void ChatTab::showState() {
    if (store_ == nullptr) {
        return;
    }
    // A used-up allowance locks both the field and the button. A running turn locks only the
    // button, so the next message can be typed meanwhile; Return still reaches sendDraft() then,
    // and the sender's answer decides.
    const bool exhausted = store_->chat().chatHealth() == ChatHealth::quotaExceeded;
    banner_->setVisible(exhausted);
    input_->setEnabled(!exhausted);
    send_->setEnabled(!exhausted && !store_->chat().thinking());
}

void ChatTab::showPlaceholder() {
    if (store_ != nullptr) {
        input_->setPlaceholderText(QStringLiteral("跟") + store_->companion().persona().name +
                                   QStringLiteral("说点什么…"));
    }
}

void ChatTab::showSendIcon() {
    if (store_ == nullptr) {
        return;
    }
    const QColor accent = PanelStyle::resolve(OrvikTheme::accent(store_->companion().mood()), *this);
    QColor dim = accent;
    dim.setAlphaF(0.35f);
    const QString symbol = QStringLiteral("arrow.up.circle.fill");
    const double size = PanelStyle::scaled(kSendSize);
    QIcon icon;
    // Both looks are put into one icon and Qt picks by the button's enabled state, so showState()
    // never has to touch the icon.
    icon.addPixmap(SymbolIcons::pixmap(symbol, accent, size, devicePixelRatioF()), QIcon::Normal);
    icon.addPixmap(SymbolIcons::pixmap(symbol, dim, size, devicePixelRatioF()), QIcon::Disabled);
    send_->setIcon(icon);
    send_->setIconSize(QSize(int(size), int(size)));
}

void ChatTab::restyle() {
    banner_->setFont(PanelStyle::font(11, QFont::Medium));
    PanelStyle::setTextColor(banner_, PanelStyle::resolve(Color::coral(), *this));
    input_->setFont(PanelStyle::font(13));
    input_->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: %1; color: %2; border: none; border-radius: 10px; padding: 10px; }"
            "QLineEdit:disabled { color: %3; }")
            .arg(PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.1)),
                 PanelStyle::css(PanelStyle::resolve(Color::foam(), *this)),
                 PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.4))));
    // The style sheet above colours the text but not the placeholder, which takes its colour from
    // the palette.
    QPalette palette = input_->palette();
    palette.setColor(QPalette::PlaceholderText, PanelStyle::resolve(Color::foam(), *this, 0.4));
    input_->setPalette(palette);
    send_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    // The icon holds finished pixels in the old colour and size, so it must be drawn anew. The
    // card resolves its colour while painting and needs only a repaint.
    showSendIcon();
    timelineCard_->update();
}

}  // namespace orvik
