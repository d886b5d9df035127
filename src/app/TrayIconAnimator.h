#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace orvik {

class TimerHandle;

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
    // `icon` is the image as an icon, made once per frame: a tick then only swaps icons, and the tray's
    // scaled copy of each is made once too.
    struct Look {
        QImage image;
        QString title;
        QIcon icon;
        bool operator==(const Look& other) const { return image == other.image && title == other.title; }
    };

    // What a tick needs to know: the pet shown and whether an approval waits.
    struct Inputs {
        QString petId;
        bool approvalPending = false;
    };
    // The inputs now, or nothing while there is no icon to draw (no tray host).
    using ReadInputs = std::function<std::optional<Inputs>()>;
    using Show = std::function<void(const Look&)>;
    // Hands a whole turn of pictures to an icon that turns through them itself, every kInterval from
    // reel[first]; false where it cannot, and then the animator shows each frame on its own timer.
    using Play = std::function<bool(const QList<QImage>& reel, int first)>;

    static constexpr std::chrono::milliseconds kInterval{110};

    explicit TrayIconAnimator(FrameSource source);
    ~TrayIconAnimator();
    TrayIconAnimator(const TrayIconAnimator&) = delete;
    TrayIconAnimator& operator=(const TrayIconAnimator&) = delete;

    // Paces the ticks on the shared clock: every kInterval while the icon turns through two frames or more,
    // and not at all while it shows one picture (one frame, the emoji) or there is no icon; then only wake()
    // draws it again. Where `play` takes the frames, the icon turns them and no timer runs here. `context`
    // bounds the timer's life.
    void drive(QObject* context, ReadInputs read, Show show, Play play = {});
    // Something the icon shows changed (the pet, its frames, the pending approval): one tick now, and the
    // timer runs on if the icon animates.
    void wake();
    // The frame source has new frames for the pet: they are asked for again, then as wake().
    void reload();
    bool isTicking() const;
    // More than one frame to turn through.
    bool animates() const { return frames_.size() > 1; }

    // One step for the pet whose sprites are loaded now. Frames are loaded again when the pet changed or
    // while none were found; a pet without idle frames borrows the default pet's.
    Look tick(const QString& petId, bool approvalPending);

    // Every frame of the loaded pet in play order, each with the dot while an approval is pending.
    QList<QImage> reel(bool approvalPending);

    // The frame with a red 6 x 6 dot flush in its top-right corner.
    static QImage overlayDot(const QImage& frame);

    int frameIndex() const { return frameIdx_; }
    const QString& iconPersonaId() const { return iconPersonaId_; }
    qsizetype frameCount() const { return frames_.size(); }

private:
    void step();
    const Look& marked(int index);

    FrameSource source_;
    QPointer<QObject> context_;
    ReadInputs read_;
    Show show_;
    Play play_;
    std::unique_ptr<TimerHandle> timer_;
    QList<QImage> frames_;
    QList<QIcon> icons_;       // one per frame
    QList<Look> markedLooks_;  // the frames with the approval dot, each made when first shown
    int frameIdx_ = 0;
    QString iconPersonaId_;
};

}  // namespace orvik
