#include "studio/PetStudioChatView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

#include "studio/PetStudioSession.h"
#include "ui/DiscardLater.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

constexpr int kPreviewMaxHeight = 120;
constexpr int kSideSpace = 40;

// The text of one message on its rounded background; the text can be selected and copied.
class BubbleLabel : public QLabel {
public:
    BubbleLabel(const PetStudioMessage& message, QWidget* parent)
        : QLabel(parent), user_(message.role == PetStudioMessage::Role::user) {
        setObjectName(QStringLiteral("bubble"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFont(PanelStyle::sized(13));
        setContentsMargins(12, 9, 12, 9);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, user_ ? QColor(Qt::white) : PanelStyle::primary(*parent));
        setPalette(p);
        setText(message.text);
    }

    // As wide as the longest line of the text, so a short message gets a small bubble; the row's layout
    // narrows a long one and the text wraps.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        int longest = 0;
        for (const QString& part : text().split(QLatin1Char('\n'))) {
            longest = std::max(longest, fontMetrics().horizontalAdvance(part));
        }
        const int width = longest + m.left() + m.right() + 2;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent* event) override {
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
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    bool user_;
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
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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

QWidget* PetStudioChatView::bubble(const PetStudioMessage& message, QWidget* parent) {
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
    auto* text = new BubbleLabel(message, row);
    line->addWidget(text, 0, Qt::AlignBottom);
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
    for (int i = 0; i < rows_->count(); ++i) {
        if (QWidget* row = rows_->itemAt(i)->widget()) {
            if (auto* label = row->findChild<QLabel*>(QStringLiteral("bubble"))) {
                texts << label->text();
            }
        }
    }
    return texts;
}

void PetStudioChatView::showPreview() {
    const QPixmap picture = roundedPreview(session_.previewImage(), devicePixelRatioF());
    preview_->setPixmap(picture);
    previewRow_->setVisible(!picture.isNull());
}

void PetStudioChatView::showMessages() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            discardLater(row);
        }
        delete item;
    }
    const QList<PetStudioMessage>& messages = session_.messages();
    for (const PetStudioMessage& message : messages) {
        rows_->addWidget(bubble(message, rows_->parentWidget()));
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
