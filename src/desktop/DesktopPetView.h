#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {

class PetScene;
class PetStore;
class SpriteView;
class TimerHandle;

// The speech bubble above the pet: the store's reply as plain text, at most 6 lines in 230 points of width
// (the sixth cut with an ellipsis), dark text on a nearly white rounded card outlined in the mood's colour.
// The panel always uses the light appearance, whatever the system's.
class SpeechBubbleView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 230;
    static constexpr int kMaxLines = 6;
    // The most characters of a reply the bubble lays out. Six lines of its width hold far fewer, so what it
    // shows is the same as for the whole text, however long a reply streams in.
    static constexpr qsizetype kMaxLaidOutChars = 1024;

    explicit SpeechBubbleView(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text, up to one character past what the bubble lays out: a reply that streams in is not copied
    // whole for each piece.
    QString text() const { return text_; }
    void setMood(const QString& mood);
    // 12 points times the font scale setting.
    static double fontPixelSize();
    // The lines as drawn at `width` (the bubble's own width, padding included).
    QStringList layoutLines(double width) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    // How many characters were laid out since the bubble was made (for tests and the streaming benchmark).
    qint64 laidOutCharacters() const { return laidOut_; }

    // How far the bubble has come in: 0 invisible, 1 fully shown.
    void setReveal(double reveal);
    double reveal() const { return reveal_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    struct Layout {
        QStringList lines;
        // The six lines are full and the last one is cut for its width: more text at the end changes nothing.
        bool settled = false;
    };
    Layout layoutUncached(const QString& text, bool cut, double textWidth) const;

    // Painting runs often and a streamed reply grows a few characters at a time: the text is laid out again
    // only when what it shows could change (the capped text, the width or the font changed, and not just by
    // more text behind a bubble that is full already).
    struct LayoutCache {
        bool valid = false;
        QString text;
        bool cut = false;
        double width = 0;
        double fontSize = 0;
        Layout layout;
    };
    mutable LayoutCache cache_;
    mutable qint64 laidOut_ = 0;
    QString text_;
    QString mood_;
    double reveal_ = 1;
};

// The panel's picture: the bubble (only while the store has a reply) over the pet, which stands 8 points
// above the panel's bottom edge in a square of the pet scale times 200 points. Follows the store's reply,
// mood, scale and opacity; only the pet sprite becomes translucent, never the bubble. Takes no mouse events.
class DesktopPetView : public QWidget {
    Q_OBJECT
public:
    DesktopPetView(PetStore* store, std::shared_ptr<PetScene> scene, QWidget* parent = nullptr);
    ~DesktopPetView() override;

    SpeechBubbleView* bubble() const { return bubble_; }
    SpriteView* spriteView() const { return spriteView_; }
    // The pet's alpha for an opacity setting.
    static double petAlpha(double opacity);

    // One frame of the pet: the scene advances, and the picture is repainted only when what it shows moved by
    // at least a pixel, changed its frame or its opacity. The breathing pet of an idle desktop changes its
    // pixels a few times a second, so most frames cost no painting at all.
    void frame();
    // The time between frames while shown: the scene's calm frame time while the pet only stands in its loop
    // (one frame of the loop per tick, the slow life motion moving with it), else a thirtieth of a second.
    std::chrono::milliseconds frameInterval() const { return interval_; }
    // What the pet picture looks like now, in device pixels: the frames shown, the corners of every sprite
    // and its opacity. Labels (hearts) are always taken as changed while they are shown.
    QList<qint64> pictureSignature() const;
    int repaints() const { return repaints_; }
    // Shows a new picture of the pet some other way than a repaint through the window's buffer: given where
    // the picture changed (the sprite view's points), true when it was shown. Without one, or when it
    // declines, the sprite view repaints.
    using Presenter = std::function<bool(const QRect& changed)>;
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateReply();
    void updateOpacity();
    void relayout();
    // Moves the bubble's reveal towards `to` (1 in, 0 out) over 0.2 s, eased in and out; a bubble faded out
    // is hidden and emptied.
    void fadeBubble(double to);
    void fadeStep();
    bool fadingOut() const;

    QPointer<PetStore> store_;
    std::shared_ptr<PetScene> scene_;
    SpeechBubbleView* bubble_;
    SpriteView* spriteView_;
    std::unique_ptr<TimerHandle> fadeTimer_;
    qint64 fadeStartMs_ = 0;
    double fadeFrom_ = 0;
    double fadeTo_ = 0;
    // Frames tick as a chain of single shots, each due one interval after the last one was due, so the
    // interval can follow the scene without a timer replaced inside its own tick.
    void tick(quint64 chain);
    void scheduleTick();
    bool ticking_ = false;
    quint64 chain_ = 0;
    double dueMs_ = 0;
    std::chrono::milliseconds interval_{0};
    std::optional<double> calmStep_;
    QList<qint64> painted_;
    int repaints_ = 0;
    Presenter presenter_;
};

}  // namespace orvik
