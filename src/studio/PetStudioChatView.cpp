#include "studio/PetStudioChatView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/Graphemes.h"
#include "studio/PetStudioSession.h"
#include "ui/DiscardLater.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

constexpr int kPreviewMaxHeight = 120;
constexpr int kSideSpace = 40;
constexpr int kMinHeight = 120;
// What a row needs beside its text: the row's margins, the avatar dot or the side space with the spacing
// between them, and the bubble's padding.
constexpr int kRowBesideText = 12 + 12 + 22 + 6 + kSideSpace + 12 + 12;

// One message on its rounded background: the text wraps at words or, for a word longer than the line,
// anywhere, so the bubble never grows wider than the chat; it can be selected and copied. A text longer than
// the approval card shows is cut there, with a line saying so: laying out a guide's runaway reply whole would
// hold the window for a minute.
class BubbleFrame : public QWidget {
public:
    BubbleFrame(const PetStudioMessage& message, int wrapWidth, QWidget* parent)
        : QWidget(parent), user_(message.role == PetStudioMessage::Role::user) {
        setObjectName(QStringLiteral("bubbleFrame"));
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(12, 9, 12, 9);
        text_ = new BubbleText(this);
        text_->setObjectName(QStringLiteral("bubble"));
        // The frame paints the bubble behind the text.
        text_->setAttribute(Qt::WA_OpaquePaintEvent, false);
        text_->setBackground(Qt::transparent);
        text_->setTextFont(PanelStyle::sized(13));
        text_->setColor(user_ ? QColor(Qt::white) : PanelStyle::primary(*parent));
        text_->setWrapWidth(wrapWidth);
        text_->setText(PetStudioChatView::shownText(message.text));
        box->addWidget(text_);
    }

    BubbleText* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF r = QRectF(rect());
        if (user_) {
            QLinearGradient fill(r.topLeft(), r.bottomRight());
            fill.setColorAt(0, PanelStyle::accent(*this));
            fill.setColorAt(1, PanelStyle::accent(*this, 0.75));
            painter.setBrush(fill);
        } else {
            painter.setBrush(PanelStyle::primary(*this, 0.055));
        }
        painter.drawRoundedRect(r, 14, 14);
    }

private:
    bool user_;
    BubbleText* text_ = nullptr;
};

class AvatarDot : public QWidget {
public:
    explicit AvatarDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("avatarDot"));
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelStyle::resolve(PanelStyle::systemOrange(), *this, 0.14));
        painter.drawEllipse(QRectF(rect()));
        const QPixmap sparkles = PanelStyle::symbol(QStringLiteral("sparkles"),
                                                    PanelStyle::resolve(PanelStyle::systemOrange(), *this),
                                                    PanelStyle::sized(10, QFont::DemiBold), *this);
        const QSizeF size = sparkles.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), sparkles);
    }
};

// The photo scaled to at most 120 pixels high, its corners rounded.
QPixmap roundedPreview(const QImage& image, double devicePixelRatio) {
    if (image.isNull()) {
        return {};
    }
    const QSize shown =
        image.size().scaled(image.width(), std::min(image.height(), kPreviewMaxHeight), Qt::KeepAspectRatio);
    const QSize pixels = (QSizeF(shown) * devicePixelRatio).toSize();
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), 8 * devicePixelRatio, 8 * devicePixelRatio);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
    painter.end();
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

}  // namespace

PetStudioChatView::PetStudioChatView(PetStudioSession& session, QWidget* parent)
    : QScrollArea(parent), session_(session) {
    setObjectName(QStringLiteral("studioChat"));
    // Room for a message or two however much the footer holds; the footer's long rows give way first.
    setMinimumHeight(kMinHeight);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the width the bubbles' heights are measured at does not change under them when the
    // chat grows long enough to scroll (a tall bubble would be cut short by the bar's width in lines).
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_ = new QWidget(this);
    content_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(10);

    previewRow_ = new QWidget(content_);
    auto* previewLine = new QHBoxLayout(previewRow_);
    previewLine->setContentsMargins(12, 0, 12, 0);
    preview_ = new QLabel(previewRow_);
    preview_->setObjectName(QStringLiteral("preview"));
    previewLine->addWidget(preview_);
    previewLine->addStretch(1);
    column->addWidget(previewRow_);

    auto* messages = new QWidget(content_);
    rows_ = new QVBoxLayout(messages);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    column->addWidget(messages);

    thinking_ = new QWidget(content_);
    thinking_->setObjectName(QStringLiteral("thinking"));
    auto* thinkingLine = new QHBoxLayout(thinking_);
    thinkingLine->setContentsMargins(14, 0, 14, 0);
    thinkingLine->setSpacing(6);
    thinkingLine->addWidget(PanelStyle::activityIndicator(thinking_));
    thinkingLine->addWidget(
        PanelStyle::textLabel(kThinking, PanelStyle::sized(11), PanelStyle::secondary(*this), thinking_));
    thinkingLine->addStretch(1);
    column->addWidget(thinking_);
    column->addStretch(1);
    setWidget(content_);

    // The newest message is scrolled into view once the rows have their size; a scroll of the user's own
    // leaves the position alone until the next message.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (followNewest_) {
            verticalScrollBar()->setValue(max);
        }
    });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { followNewest_ = false; });

    connect(&session_, &PetStudioSession::previewImageChanged, this, &PetStudioChatView::showPreview);
    connect(&session_, &PetStudioSession::messagesChanged, this, &PetStudioChatView::showMessages);
    connect(&session_, &PetStudioSession::busyChanged, this, &PetStudioChatView::showBusy);
    showPreview();
    showMessages();
    showBusy();
}

QString PetStudioChatView::shownText(const QString& text) {
    if (text.size() <= kShownChars) {
        return text;
    }
    const QString shown = Graphemes::left(text, kShownChars);
    if (shown.size() == text.size()) {
        return text;
    }
    return shown + QStringLiteral("…\n（这条消息太长，这里只显示前 %1 个字）").arg(kShownChars);
}

QWidget* PetStudioChatView::bubble(const PetStudioMessage& message, QWidget* parent, int wrapWidth) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(6);
    const bool user = message.role == PetStudioMessage::Role::user;
    if (user) {
        line->addSpacing(kSideSpace);
        line->addStretch(1);
    } else {
        line->addWidget(avatarDot(row), 0, Qt::AlignBottom);
    }
    line->addWidget(new BubbleFrame(message, wrapWidth, row), 0, Qt::AlignBottom);
    if (!user) {
        line->addStretch(1);
        line->addSpacing(kSideSpace);
    }
    return row;
}

QWidget* PetStudioChatView::avatarDot(QWidget* parent) {
    return new AvatarDot(parent);
}

QStringList PetStudioChatView::shownTexts() const {
    QStringList texts;
    for (const BubbleText* text : bubbleTexts()) {
        texts << text->text();
    }
    return texts;
}

QList<BubbleText*> PetStudioChatView::bubbleTexts() const {
    QList<BubbleText*> texts;
    for (int i = 0; i < rows_->count(); ++i) {
        if (QWidget* row = rows_->itemAt(i)->widget()) {
            if (auto* text = row->findChild<BubbleText*>(QStringLiteral("bubble"))) {
                texts << text;
            }
        }
    }
    return texts;
}

int PetStudioChatView::wrapWidth() const {
    return std::max(kSideSpace, viewport()->width() - kRowBesideText);
}

void PetStudioChatView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int wrap = wrapWidth();
    for (BubbleText* text : bubbleTexts()) {
        text->setWrapWidth(wrap);
    }
}

void PetStudioChatView::showPreview() {
    const QPixmap picture = roundedPreview(session_.previewImage(), devicePixelRatioF());
    preview_->setPixmap(picture);
    previewRow_->setVisible(!picture.isNull());
}

void PetStudioChatView::showMessages() {
    const QList<PetStudioMessage>& messages = session_.messages();
    // Messages are appended one at a time: the rows on show stay, and only the new ones are laid out.
    bool appended = messages.size() >= shownMessages_.size();
    for (qsizetype i = 0; appended && i < shownMessages_.size(); ++i) {
        appended = messages[i] == shownMessages_[i];
    }
    if (!appended) {
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (QWidget* row = item->widget()) {
                discardLater(row);
            }
            delete item;
        }
        shownMessages_.clear();
    }
    for (qsizetype i = shownMessages_.size(); i < messages.size(); ++i) {
        rows_->addWidget(bubble(messages[i], rows_->parentWidget(), wrapWidth()));
        shownMessages_ << messages[i];
    }
    if (messages.size() != shownCount_) {
        shownCount_ = messages.size();
        if (!messages.isEmpty()) {
            followNewest_ = true;
            content_->adjustSize();
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        }
    }
}

void PetStudioChatView::showBusy() {
    thinking_->setVisible(session_.busy());
}

}  // namespace orvik
