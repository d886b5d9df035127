#include "desktop/PetWindowShape.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPainterPath>
#include <QWindow>

#include "desktop/DesktopPetView.h"
#include "platform/WindowShape.h"
#include "sprite/SpriteScene.h"
#include "sprite/SpriteView.h"

namespace orvik {

namespace {

constexpr double kBubbleCorner = 11;
constexpr int kBubbleShadow = 2;

// The pixels of `image` with at least `alpha`, as a region (one bit per pixel, merged into runs by Qt).
QRegion alphaRegion(const QImage& image, int alpha) {
    QImage mask(image.size(), QImage::Format_MonoLSB);
    if (mask.isNull()) {
        return {};
    }
    mask.setColorCount(2);
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    mask.fill(0);
    // Measured on every frame of the pet: the sizes are read once, not per pixel.
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* bits = mask.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) >= alpha) {
                bits[x >> 3] |= uchar(1 << (x & 7));
            }
        }
    }
    return QRegion(QBitmap::fromImage(mask));
}

QRegion grown(const QRegion& region, int by) {
    QRegion out = region;
    for (const QPoint d : {QPoint(by, 0), QPoint(-by, 0), QPoint(0, by), QPoint(0, -by)}) {
        out += region.translated(d);
    }
    return out;
}

}  // namespace

PetWindowShape::PetWindowShape(QWidget* panel, DesktopPetView* content)
    : QObject(panel), panel_(panel), content_(content) {
    panel->installEventFilter(this);
    content->spriteView()->viewport()->installEventFilter(this);
    content->bubble()->installEventFilter(this);
}

bool PetWindowShape::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == panel_) {
        if (type == QEvent::Hide) {
            // A compositing manager may come or go before the next showing: ask afresh then.
            blends_.reset();
            unsupported_ = false;
            sent_ = false;
        } else if (type == QEvent::Show || type == QEvent::Resize) {
            refresh();
        }
        return false;
    }
    if (type == QEvent::Paint || type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize ||
        type == QEvent::Move) {
        refresh();
    }
    return false;
}

QRegion PetWindowShape::petRegion(const QImage& picture, int alpha) const {
    const QWidget* viewport = content_->spriteView()->viewport();
    return alphaRegion(picture, alpha).translated(viewport->mapTo(panel_.data(), QPoint(0, 0)));
}

QRegion PetWindowShape::bubbleRegion() const {
    const SpeechBubbleView* bubble = content_->bubble();
    if (bubble->isHidden()) {
        return {};
    }
    const QRectF card =
        QRectF(QRect(bubble->mapTo(panel_.data(), QPoint(0, 0)), bubble->size()))
            .adjusted(kBubbleShadow - 1, kBubbleShadow - 1, 1 - kBubbleShadow, 2 - kBubbleShadow);
    QPainterPath path;
    path.addRoundedRect(card, kBubbleCorner, kBubbleCorner);
    return QRegion(path.toFillPolygon().toPolygon());
}

void PetWindowShape::refresh() {
    if (!panel_ || !content_ || !panel_->isVisible() || unsupported_) {
        return;
    }
    QWindow* window = panel_->windowHandle();
    const auto scene = content_->spriteView()->spriteScene();
    if (!window || !scene) {
        return;
    }
    if (!blends_) {
        blends_ = WindowShape::shared().blendsTranslucency(*window);
    }
    const QImage picture = scene->render(content_->spriteView()->viewport()->size());
    const QRegion input = grown(petRegion(picture, kInputAlpha), kInputReach);
    std::optional<QRegion> visible;
    if (!*blends_) {
        visible = petRegion(picture, kVisibleAlpha) + bubbleRegion();
    }
    if (sent_ && input == input_ && visible == visible_) {
        return;
    }
    input_ = input;
    visible_ = visible;
    sent_ = WindowShape::shared().setShape(*window, visible_, input_);
    // Where windows cannot be shaped (not on X11), the picture is not measured again on every frame.
    unsupported_ = !sent_;
}

}  // namespace orvik
