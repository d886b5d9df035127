#include "app/TrayIconAnimator.h"

#include <QPainter>

namespace orvik {

TrayIconAnimator::TrayIconAnimator(FrameSource source) : source_(std::move(source)) {}

TrayIconAnimator::Look TrayIconAnimator::tick(const QString& petId, bool approvalPending) {
    if (frames_.isEmpty() || iconPersonaId_ != petId) {
        QList<QImage> loaded = source_ ? source_(petId, kIconPx) : QList<QImage>();
        if (loaded.isEmpty() && petId != kFallbackPetId && source_) {
            loaded = source_(kFallbackPetId, kIconPx);
        }
        frames_ = std::move(loaded);
        iconPersonaId_ = petId;
        frameIdx_ = 0;
    }
    if (frames_.isEmpty()) {
        return {QImage(), approvalPending ? kEmojiPending : kEmoji};
    }
    frameIdx_ = (frameIdx_ + 1) % int(frames_.size());
    const QImage& frame = frames_[frameIdx_];
    return {approvalPending ? overlayDot(frame) : frame, QString()};
}

QImage TrayIconAnimator::overlayDot(const QImage& frame) {
    QImage marked = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The size in points, so a high-density frame gets the same visible dot.
    const QSizeF size = marked.deviceIndependentSize();
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x3b, 0x30));  // the system red
    painter.drawEllipse(QRectF(size.width() - 6, 0, 6, 6));
    return marked;
}

}  // namespace orvik
