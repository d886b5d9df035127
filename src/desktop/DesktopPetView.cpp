#include "desktop/DesktopPetView.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "core/Color.h"
#include "core/OrvikTheme.h"
#include "core/Setting.h"
#include "desktop/PetMotion.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"
#include "sprite/LabelNode.h"
#include "sprite/SpriteNode.h"
#include "sprite/SpriteView.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

constexpr double kPadH = 11;
constexpr double kPadV = 8;
constexpr double kCorner = 11;
constexpr int kShadowMargin = 2;  // room around the card for its shadow; the pet below is never overlapped
constexpr int kEdgePadding = 8;
constexpr int kSpacing = 2;
constexpr std::chrono::milliseconds kFrameInterval{16};
// The pet's own pictures while more than its standing loop moves: its frames play at 16 and 24 a second and
// its motion moves a pixel or two at a time, so 30 pictures a second show all of it at half the wake-ups of
// the fades' rate. A pet that only stands in its loop ticks at the loop's own rate instead. Carrying,
// throwing and strolls move the window on their own timers.
constexpr std::chrono::milliseconds kPictureInterval{33};
constexpr double kFadeMs = 200;  // the bubble comes in and goes away in 0.2 s

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Speech bubble

SpeechBubbleView::SpeechBubbleView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double SpeechBubbleView::fontPixelSize() {
    return 12 * Setting::fontScale();
}

QFont SpeechBubbleView::textFont() const {
    QFont font = QGuiApplication::font();
    // Sizes are device-independent pixels; a point size keeps the fraction that a pixel size would round off.
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    font.setPointSizeF(fontPixelSize() * 72.0 / dpi);
    font.setWeight(QFont::Normal);
    return font;
}

void SpeechBubbleView::setText(const QString& text) {
    const QStringView kept = QStringView(text).first(std::min(text.size(), kMaxLaidOutChars + 1));
    if (kept == text_) {
        return;  // a reply that grew behind what the bubble keeps
    }
    // A copy of its own: sharing the reply would make the store copy it whole to add a streamed piece.
    text_ = kept.toString();
    updateGeometry();
    update();
}

void SpeechBubbleView::setMood(const QString& mood) {
    mood_ = mood;
    update();
}

void SpeechBubbleView::setReveal(double reveal) {
    reveal_ = std::clamp(reveal, 0.0, 1.0);
    update();
}

QStringList SpeechBubbleView::layoutLines(double width) const {
    const double textWidth = std::max(1.0, width - 2 * kPadH);
    const double fontSize = fontPixelSize();
    const QStringView shown = QStringView(text_).left(kMaxLaidOutChars);
    const bool cut = text_.size() > kMaxLaidOutChars;
    if (cache_.valid && cache_.width == textWidth && cache_.fontSize == fontSize) {
        if (cache_.cut == cut && shown == cache_.text) {
            return cache_.layout.lines;
        }
        if (cache_.layout.settled && shown.startsWith(cache_.text)) {
            return cache_.layout.lines;  // the reply grew behind a full bubble
        }
    }
    QString text = shown.toString();
    Layout layout = layoutUncached(text, cut, textWidth);
    cache_ = LayoutCache{true, std::move(text), cut, textWidth, fontSize, std::move(layout)};
    return cache_.layout.lines;
}

SpeechBubbleView::Layout SpeechBubbleView::layoutUncached(const QString& shown, bool cut,
                                                          double textWidth) const {
    laidOut_ += shown.size();
    QString text = shown;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    QList<int> starts;
    layout.beginLayout();
    // One line past the last one shown tells whether the text goes on.
    while (lines.size() <= kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(textWidth);
        starts << line.textStart();
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    for (QString& l : lines) {
        while (!l.isEmpty() && (l.endsWith(QChar::LineSeparator) || l.endsWith(QLatin1Char(' ')))) {
            l.chop(1);
        }
    }
    bool settled = false;
    if (lines.size() > kMaxLines) {
        // The sixth line takes everything that is left and ends in an ellipsis.
        QString rest = text.mid(starts.at(kMaxLines - 1));
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        QString sixth = metrics.elidedText(rest, Qt::ElideRight, textWidth);
        settled = sixth != rest;
        if (!settled) {
            // What is left fits in one line only because of explicit line breaks; still mark the cut.
            sixth = metrics.elidedText(lines.at(kMaxLines - 1) + QChar(0x2026), Qt::ElideRight, textWidth);
        }
        lines = lines.mid(0, kMaxLines - 1);
        lines << sixth;
    } else if (cut && !lines.isEmpty()) {
        // Fewer lines than the bubble holds, yet more text than it lays out (characters without width).
        lines.last() = metrics.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, textWidth);
        settled = true;
    }
    if (lines.isEmpty()) {
        lines << QString();
    }
    return Layout{lines, settled};
}

int SpeechBubbleView::heightForWidth(int width) const {
    const double cardWidth = width - 2 * kShadowMargin;
    const QFontMetricsF metrics(textFont());
    const double textHeight = layoutLines(cardWidth).size() * metrics.lineSpacing();
    return int(std::ceil(textHeight + 2 * kPadV)) + 2 * kShadowMargin;
}

void SpeechBubbleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(reveal_);
    const QRectF card = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    QPainterPath path;
    path.addRoundedRect(card, kCorner, kCorner);

    // A soft shadow one point below the card.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1), kCorner + i * 0.5,
                              kCorner + i * 0.5);
        painter.fillPath(shadow, QColor(0, 0, 0, int(0.25 * 255 / 3)));
    }

    QColor background = Color::abyss().resolve(Appearance::light);
    background.setAlphaF(0.92f);
    painter.fillPath(path, background);
    QColor outline = OrvikTheme::accent(mood_).resolve(Appearance::light);
    outline.setAlphaF(0.4f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);

    painter.setFont(textFont());
    painter.setPen(Color::foam().resolve(Appearance::light));
    const QFontMetricsF metrics(textFont());
    double y = card.top() + kPadV;
    for (const QString& line : layoutLines(card.width())) {
        painter.drawText(QPointF(card.left() + kPadH, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The panel's picture

DesktopPetView::DesktopPetView(PetStore* store, std::shared_ptr<PetScene> scene, QWidget* parent)
    : QWidget(parent),
      store_(store),
      scene_(std::move(scene)),
      bubble_(new SpeechBubbleView(this)),
      spriteView_(new SpriteView(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    spriteView_->setAllowsTransparency(true);
    spriteView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spriteView_->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This view paces the scene itself and repaints only pictures that differ (see frame()).
    spriteView_->setPaused(true);
    spriteView_->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
    // The picture is drawn once per change and kept: the window's shape is read from that same picture.
    spriteView_->setKeepsPicture(true);
    spriteView_->presentScene(scene_);

    bubble_->hide();
    if (store_) {
        bubble_->setMood(store_->companion().mood());
        connect(&store_->companion(), &CompanionState::replyChanged, this, &DesktopPetView::updateReply);
        connect(&store_->companion(), &CompanionState::moodChanged, this, [this] {
            if (store_ && scene_) {
                scene_->setMood(store_->companion().mood());
                bubble_->setMood(store_->companion().mood());
            }
        });
        connect(&store_->companion(), &CompanionState::petScaleChanged, this, &DesktopPetView::relayout);
        connect(&store_->companion(), &CompanionState::petOpacityChanged, this,
                &DesktopPetView::updateOpacity);
        updateReply();
    }
    relayout();
}

DesktopPetView::~DesktopPetView() = default;

double DesktopPetView::petAlpha(double opacity) {
    return std::clamp(opacity, 0.15, 1.0);
}

void DesktopPetView::updateReply() {
    const QString text = store_ ? store_->companion().reply() : QString();
    if (text.isEmpty()) {  // no trimming: a reply of blanks still shows a bubble
        if (!bubble_->isHidden() && !fadingOut()) {
            fadeBubble(0);  // the last line stays while it fades
        }
        return;
    }
    bubble_->setText(text);
    relayout();
    if (bubble_->isHidden()) {
        bubble_->setReveal(0);
        bubble_->show();
        fadeBubble(1);
    } else if (fadingOut()) {
        fadeBubble(1);  // a new line while the last one was going: it comes back from where it was
    }
}

bool DesktopPetView::fadingOut() const {
    return fadeTimer_ && fadeTimer_->isActive() && fadeTo_ == 0;
}

void DesktopPetView::fadeBubble(double to) {
    fadeFrom_ = bubble_->reveal();
    fadeTo_ = to;
    fadeStartMs_ = Clock::shared().nowMs();
    QPointer<DesktopPetView> self(this);
    fadeTimer_ = Clock::shared().start(kFrameInterval, true, this, [self] {
        if (self) {
            self->fadeStep();
        }
    });
}

void DesktopPetView::fadeStep() {
    static const QEasingCurve curve(QEasingCurve::InOutQuad);
    const double t = std::clamp((Clock::shared().nowMs() - fadeStartMs_) / kFadeMs, 0.0, 1.0);
    bubble_->setReveal(fadeFrom_ + (fadeTo_ - fadeFrom_) * curve.valueForProgress(t));
    if (t < 1) {
        return;
    }
    fadeTimer_->stop();  // stopped, not destroyed: this runs inside its tick
    if (fadeTo_ == 0) {
        bubble_->hide();
        bubble_->setText(QString());
    }
}

void DesktopPetView::updateOpacity() {
    if (store_ && scene_ && scene_->pet()) {
        scene_->pet()->setAlpha(petAlpha(store_->companion().petOpacity()));
    }
}

void DesktopPetView::relayout() {
    const double scale = store_ ? store_->companion().petScale() : 1.4;
    const int side = int(PetMotion::petSide(scale));
    const int w = width();
    const int h = height();
    const int petTop = h - kEdgePadding - side;
    spriteView_->setGeometry((w - side) / 2, petTop, side, side);
    const int bubbleWidth =
        int(std::min(SpeechBubbleView::kMaxWidth, double(w - 2 * kEdgePadding))) + 2 * kShadowMargin;
    const int bubbleHeight = bubble_->heightForWidth(bubbleWidth);
    const int bubbleTop = std::max(0, petTop - kSpacing - bubbleHeight + kShadowMargin);
    bubble_->setGeometry((w - bubbleWidth) / 2, bubbleTop, bubbleWidth, bubbleHeight);
}

void DesktopPetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void DesktopPetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateOpacity();
    if (!ticking_) {
        ticking_ = true;
        spriteView_->restartFrameClock();
        spriteView_->frame();  // starts the view's clock; the first step advances nothing
        dueMs_ = double(Clock::shared().nowMs());
        scheduleTick();
    }
}

void DesktopPetView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden pet stands still, as the sprite view's own pacing would have it: the chain's next tick finds
    // itself outdated.
    ticking_ = false;
    ++chain_;
}

void DesktopPetView::scheduleTick() {
    calmStep_ = scene_ ? scene_->calmFrameSeconds() : std::nullopt;
    const double intervalMs = calmStep_ ? std::max(1.0, *calmStep_ * 1000) : double(kPictureInterval.count());
    interval_ = std::chrono::milliseconds(std::llround(intervalMs));
    const auto now = double(Clock::shared().nowMs());
    // Due one interval after the last tick was due (fractions of a millisecond kept, so a loop of 16 frames
    // a second gets 16 ticks), or now when the last one came later than that.
    dueMs_ = std::max(dueMs_ + intervalMs, now);
    QPointer<DesktopPetView> self(this);
    const quint64 chain = chain_;
    const auto delay = std::chrono::milliseconds(qint64(std::ceil(dueMs_ - now)));
    Clock::shared().singleShot(delay, this, [self, chain] {
        if (self) {
            self->tick(chain);
        }
    });
}

void DesktopPetView::tick(quint64 chain) {
    if (chain != chain_ || !ticking_) {
        return;
    }
    frame();
    scheduleTick();
}

void DesktopPetView::frame() {
    spriteView_->frame(calmStep_.value_or(0));
    QList<qint64> signature = pictureSignature();
    if (signature != painted_) {
        painted_ = std::move(signature);
        ++repaints_;
        const QRect changed = spriteView_->refreshPicture(SpriteView::Repaint::none);
        if (!presenter_ || !presenter_(changed)) {
            spriteView_->viewport()->repaint(changed);
        }
    }
}

namespace {

void collectSignature(const SceneNode& node, const QTransform& parent, double alpha, double pixelsPerPoint,
                      QList<qint64>& out) {
    if (node.isHidden()) {
        return;
    }
    QTransform local;
    local.translate(node.position().x(), node.position().y());
    local.rotateRadians(node.zRotation());
    local.scale(node.xScale(), node.yScale());
    const QTransform world = local * parent;
    alpha *= node.alpha();
    if (const auto* sprite = dynamic_cast<const SpriteNode*>(&node)) {
        const QSizeF size = sprite->size();
        const QPointF anchor = sprite->anchorPoint();
        const QRectF box(-anchor.x() * size.width(), -anchor.y() * size.height(), size.width(),
                         size.height());
        out << qint64(quintptr(sprite->texture().get()));
        for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
            const QPointF p = world.map(corner) * pixelsPerPoint;
            out << std::llround(p.x()) << std::llround(p.y());
        }
        out << std::llround(alpha * 255);
    } else if (dynamic_cast<const LabelNode*>(&node) && alpha > 0) {
        static qint64 moving = 0;
        out << ++moving;  // hearts float by in a second; paint every frame of them
    }
    for (const auto& child : node.children()) {
        collectSignature(*child, world, alpha, pixelsPerPoint, out);
    }
}

}  // namespace

QList<qint64> DesktopPetView::pictureSignature() const {
    QList<qint64> out;
    if (!scene_ || scene_->size().isEmpty()) {
        return out;
    }
    const QSizeF viewSize = spriteView_->viewport()->size();
    const double pixelsPerPoint =
        std::min(viewSize.width() / scene_->size().width(), viewSize.height() / scene_->size().height()) *
        spriteView_->devicePixelRatioF();
    out << viewSize.width() << viewSize.height();
    for (const auto& child : scene_->children()) {
        collectSignature(*child, QTransform(), 1.0, pixelsPerPoint, out);
    }
    return out;
}

}  // namespace orvik
