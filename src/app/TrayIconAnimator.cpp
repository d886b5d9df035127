/*
 * Moves the tray icon through a pet's frames, on its own timer or by handing the whole turn to an
 * icon that plays it. wake(), reload() and the timer all go through step(), which reads the
 * inputs, advances with tick(), offers the reel to play_ or else calls show_, and then starts or
 * stops the timer to match. frames_, icons_ and markedLooks_ share one index and are rebuilt
 * together in tick().
 */
#include "app/TrayIconAnimator.h"

#include <QPainter>
#include <QPixmap>
#include <utility>

#include "platform/Clock.h"

namespace orvik {

TrayIconAnimator::TrayIconAnimator(FrameSource source) : source_(std::move(source)) {}

TrayIconAnimator::~TrayIconAnimator() = default;

void TrayIconAnimator::drive(QObject* context, ReadInputs read, Show show, Play play) {
    context_ = context;
    read_ = std::move(read);
    show_ = std::move(show);
    play_ = std::move(play);
    wake();
}

void TrayIconAnimator::wake() {
    step();
}

void TrayIconAnimator::reload() {
    frames_.clear();
    step();
}

bool TrayIconAnimator::isTicking() const {
    return timer_ && timer_->isActive();
}

void TrayIconAnimator::step() {
    const std::optional<Inputs> inputs = read_ ? read_() : std::nullopt;
    bool played = false;
    if (inputs) {
        const Look look = tick(inputs->petId, inputs->approvalPending);
        // The reel is built only when there are frames to turn and a player to take them. tick()
        // has already advanced frameIdx_, so playing starts at the frame that show_ would have
        // drawn.
        played = animates() && play_ && play_(reel(inputs->approvalPending), frameIdx_);
        if (!played && show_) {
            show_(look);
        }
    }
    const bool run = inputs && animates() && context_ && !played;
    if (run && !isTicking()) {
        timer_ = Clock::shared().start(kInterval, true, context_, [this] { step(); });
    } else if (!run && timer_) {
        timer_->stop();  // stopped, not destroyed: this may run inside the timer's own tick
    }
}

TrayIconAnimator::Look TrayIconAnimator::tick(const QString& petId, bool approvalPending) {
    if (frames_.isEmpty() || iconPersonaId_ != petId) {
        QList<QImage> loaded = source_ ? source_(petId, kIconPx) : QList<QImage>();
        if (loaded.isEmpty() && petId != kFallbackPetId && source_) {
            loaded = source_(kFallbackPetId, kIconPx);
        }
        frames_ = std::move(loaded);
        icons_.clear();
        markedLooks_.clear();
        for (const QImage& frame : std::as_const(frames_)) {
            icons_ << QIcon(QPixmap::fromImage(frame));
        }
        // The pet asked for is noted even when the fallback's frames were loaded, so they are not
        // loaded again on every tick. Frames that the pet gets later come in through reload().
        iconPersonaId_ = petId;
        frameIdx_ = 0;
    }
    if (frames_.isEmpty()) {
        return {QImage(), approvalPending ? kEmojiPending : kEmoji, QIcon()};
    }
    // Advances before showing: after a load of 4 frames the order is 1, 2, 3, 0, and a single
    // frame stays at 0.
    frameIdx_ = (frameIdx_ + 1) % int(frames_.size());
    const QImage& frame = frames_[frameIdx_];
    if (approvalPending) {
        return marked(frameIdx_);
    }
    return {frame, QString(), icons_[frameIdx_]};
}

// A request can wait for minutes: each frame gets its dot once, not on every tick.
const TrayIconAnimator::Look& TrayIconAnimator::marked(int index) {
    // Does nothing once the list has its full length. A null image marks a look not made yet, and
    // tick() clears the list when it loads frames.
    markedLooks_.resize(frames_.size());
    Look& look = markedLooks_[index];
    if (look.image.isNull()) {
        look.image = overlayDot(frames_[index]);
        look.icon = QIcon(QPixmap::fromImage(look.image));
    }
    return look;
}

QList<QImage> TrayIconAnimator::reel(bool approvalPending) {
    if (!approvalPending) {
        return frames_;
    }
    QList<QImage> reel;
    for (int i = 0; i < int(frames_.size()); ++i) {
        reel << marked(i).image;
    }
    return reel;
}

QImage TrayIconAnimator::overlayDot(const QImage& frame) {
    // Painting on the copy leaves the frame in frames_ without a dot, as QImage detaches before it
    // is drawn on.
    QImage marked = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The size in points, so a high-density frame gets the same visible dot.
    const QSizeF size = marked.deviceIndependentSize();
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x3b, 0x30));  // the system red
    // In points: a 36 pixel frame at ratio 2 is 18 wide, so the dot starts at 12 and covers 12 x
    // 12 pixels.
    painter.drawEllipse(QRectF(size.width() - 6, 0, 6, 6));
    return marked;
}

}  // namespace orvik
