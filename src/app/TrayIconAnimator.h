#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>

namespace orvik {

// The tray icon's animation, one step per timer tick: the pet's idle frames in turn, a red dot while an
// approval waits, and the mascot emoji when no pet has frames. Kept apart from the tray so the steps can be
// checked alone.
class TrayIconAnimator {
public:
    // The pet's idle frames as px by px images in play order (MenubarFrames::idle in the app).
    using FrameSource = std::function<QList<QImage>(const QString& petId, double px)>;

    static constexpr double kIconPx = 18;
    static inline const QString kFallbackPetId = QStringLiteral("orvik");
    static inline const QString kEmoji = QStringLiteral("🫧");
    static inline const QString kEmojiPending = QStringLiteral("🫧\u2757\uFE0F");

    // What the icon shows after a tick: an image, or (when there are no frames) a title text and no image.
    struct Look {
        QImage image;
        QString title;
        bool operator==(const Look& other) const { return image == other.image && title == other.title; }
    };

    explicit TrayIconAnimator(FrameSource source);

    // One step for the pet whose sprites are loaded now. Frames are loaded again when the pet changed or
    // while none were found; a pet without idle frames borrows the default pet's.
    Look tick(const QString& petId, bool approvalPending);

    // The frame with a red 6 x 6 dot flush in its top-right corner.
    static QImage overlayDot(const QImage& frame);

    int frameIndex() const { return frameIdx_; }
    const QString& iconPersonaId() const { return iconPersonaId_; }
    qsizetype frameCount() const { return frames_.size(); }

private:
    FrameSource source_;
    QList<QImage> frames_;
    int frameIdx_ = 0;
    QString iconPersonaId_;
};

}  // namespace orvik
