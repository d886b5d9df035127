#include "desktop/PetWindowShape.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainterPath>
#include <QTransform>
#include <QWindow>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "desktop/DesktopPetView.h"
#include "platform/WindowShape.h"
#include "sprite/SpriteView.h"

namespace orvik {

namespace {

constexpr double kBubbleCorner = 11;
constexpr int kBubbleShadow = 2;

using Word = quint64;
constexpr int kWordBits = 64;

// A picture's mask, one bit per pixel, row by row.
struct BitRows {
    BitRows(int w, int h) : width(w), words((w + kWordBits - 1) / kWordBits), height(h) {
        bits.assign(size_t(words) * size_t(h), 0);
    }
    Word* row(int y) { return bits.data() + size_t(y) * size_t(words); }
    const Word* row(int y) const { return bits.data() + size_t(y) * size_t(words); }

    int width;
    int words;
    int height;
    std::vector<Word> bits;
};

// Adds `src` moved by `by` pixels (to the right when positive) to `dst`.
void orShifted(Word* dst, const Word* src, int words, int by) {
    const int whole = std::abs(by) / kWordBits;
    const int part = std::abs(by) % kWordBits;
    if (by >= 0) {
        for (int i = words - 1; i >= whole; --i) {
            Word v = src[i - whole] << part;
            if (part && i - whole - 1 >= 0) {
                v |= src[i - whole - 1] >> (kWordBits - part);
            }
            dst[i] |= v;
        }
    } else {
        for (int i = 0; i + whole < words; ++i) {
            Word v = src[i + whole] >> part;
            if (part && i + whole + 1 < words) {
                v |= src[i + whole + 1] << (kWordBits - part);
            }
            dst[i] |= v;
        }
    }
}

// The runs of set bits of one row, as [start, end) pairs.
void runsOf(const Word* row, int width, std::vector<std::pair<int, int>>& runs) {
    runs.clear();
    int x = 0;
    while (x < width) {
        const Word ones = row[x / kWordBits] >> (x % kWordBits);
        if (ones == 0) {
            x = (x / kWordBits + 1) * kWordBits;
            continue;
        }
        x += std::countr_zero(ones);
        if (x >= width) {
            break;
        }
        const int start = x;
        while (x < width) {
            const Word zeros = ~row[x / kWordBits] >> (x % kWordBits);
            if (zeros == 0) {
                x = (x / kWordBits + 1) * kWordBits;
                continue;
            }
            x += std::countr_zero(zeros);
            break;
        }
        runs.emplace_back(start, std::min(x, width));
    }
}

// The set bits as a region whose pixel (0, 0) is at `origin`. Rows with the same runs share one band, so the
// region has the form Qt's own region operations give it and compares equal to theirs.
QRegion regionOf(const BitRows& rows, QPoint origin) {
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> band;
    std::vector<std::pair<int, int>> runs;
    int bandTop = 0;
    for (int y = 0; y <= rows.height; ++y) {
        if (y < rows.height) {
            runsOf(rows.row(y), rows.width, runs);
        } else {
            runs.clear();
        }
        if (y < rows.height && runs == band) {
            continue;
        }
        for (const auto& [left, right] : band) {
            rects.emplace_back(left + origin.x(), bandTop + origin.y(), right - left, y - bandTop);
        }
        band = runs;
        bandTop = y;
    }
    QRegion region;
    if (!rects.empty()) {
        region.setRects(rects.data(), int(rects.size()));
    }
    return region;
}

// The least alpha a pixel needs, as the least premultiplied ARGB value that has it: alpha is the top byte, so
// one unsigned comparison of the whole pixel tells. 0 counts as 1 (a clear pixel is never in a mask), above
// 255 nothing qualifies.
struct AlphaFloor {
    explicit AlphaFloor(int alpha)
        : pixel(std::min<quint64>(quint64(std::max(1, alpha)) << 24, 1ULL << 32)) {}
    quint64 pixel;
};

// Bit i of `first` and `second` for each of the `n` (at most 64) pixels from `line` that reaches the first
// and the second floor. Run for every pixel of every new picture: sixteen pixels at a time where the
// processor has the vector instructions for it, then four, then one.
void alphaBits(const QRgb* line, int n, std::array<AlphaFloor, 2> floors, Word& first, Word& second) {
    int i = 0;
#if defined(__SSE2__)
    // The sixteen alphas packed into bytes, each compared once with each floor: a >= f exactly where
    // max(a, f) == a. A floor above 255 takes nothing.
    const int firstAlpha = int(floors[0].pixel >> 24);
    const int secondAlpha = int(floors[1].pixel >> 24);
    const __m128i firstFloor = _mm_set1_epi8(char(std::min(firstAlpha, 255)));
    const __m128i secondFloor = _mm_set1_epi8(char(std::min(secondAlpha, 255)));
    const quint32 firstKeep = firstAlpha > 255 ? 0 : 0xffff;
    const quint32 secondKeep = secondAlpha > 255 ? 0 : 0xffff;
    for (; i + 16 <= n; i += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(line + i);
        const __m128i low = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(at), 24),
                                            _mm_srli_epi32(_mm_loadu_si128(at + 1), 24));
        const __m128i high = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(at + 2), 24),
                                             _mm_srli_epi32(_mm_loadu_si128(at + 3), 24));
        const __m128i alpha = _mm_packus_epi16(low, high);
        const auto reaches = [&](__m128i floor) {
            return quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(alpha, floor), alpha)));
        };
        first |= Word(reaches(firstFloor) & firstKeep) << i;
        second |= Word(reaches(secondFloor) & secondKeep) << i;
    }
    // SSE2 compares signed numbers only: both sides are moved by 2^31, which keeps their order.
    const __m128i flip = _mm_set1_epi32(int(0x80000000U));
    const __m128i firstBelow = _mm_set1_epi32(int(quint32(floors[0].pixel - 1) ^ 0x80000000U));
    const __m128i secondBelow = _mm_set1_epi32(int(quint32(floors[1].pixel - 1) ^ 0x80000000U));
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)), flip);
        first |= Word(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, firstBelow)))) << i;
        second |= Word(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, secondBelow)))) << i;
    }
#endif
    for (; i < n; ++i) {
        first |= Word(line[i] >= floors[0].pixel) << i;
        second |= Word(line[i] >= floors[1].pixel) << i;
    }
}

// Whether any of the `n` pixels from `line` has an alpha above zero.
bool anyAlpha(const QRgb* line, int n) {
    int i = 0;
    QRgb any = 0;
#if defined(__SSE2__)
    __m128i all = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(line + i);
        all = _mm_or_si128(_mm_or_si128(all, _mm_loadu_si128(at)),
                           _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2)),
                                        _mm_loadu_si128(at + 3)));
    }
    for (; i + 4 <= n; i += 4) {
        all = _mm_or_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)));
    }
    const __m128i alphas = _mm_srli_epi32(all, 24);
    any = _mm_movemask_epi8(_mm_cmpeq_epi32(alphas, _mm_setzero_si128())) == 0xffff ? 0 : 0xff000000U;
#endif
    for (; i < n; ++i) {
        any |= line[i];
    }
    return qAlpha(any) != 0;
}

// Masks of the pixels of `image` with alpha of at least `alphas[i]`, each with room for `reach` on every
// side, from one pass over the pixels `within` (the rest is taken as transparent).
std::array<BitRows, 2> alphaMasks(const QImage& picture, QRect within, std::array<int, 2> alphas, int reach) {
    const QImage image =
        picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_ARGB32
            ? picture
            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Run on every new frame of the pet: the sizes are read once, not per pixel, and no pixel branches.
    const int width = image.width();
    const int height = image.height();
    std::array<BitRows, 2> masks{BitRows(width + 2 * reach, height + 2 * reach),
                                 BitRows(width + 2 * reach, height + 2 * reach)};
    const AlphaFloor firstAlpha(alphas[0]);
    const AlphaFloor secondAlpha(alphas[1]);
    within &= image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        Word* a = masks[0].row(y + reach);
        Word* b = masks[1].row(y + reach);
        // 64 pixels at a time into two words held in registers, then placed at the reach's offset.
        for (int x0 = within.left(); x0 <= within.right(); x0 += kWordBits) {
            const int n = std::min(kWordBits, within.right() + 1 - x0);
            // Much of a pet's picture is clear: a run of pixels whose alphas are all zero is passed over
            // after one test of them all.
            if (!anyAlpha(line + x0, n)) {
                continue;
            }
            Word first = 0;
            Word second = 0;
            alphaBits(line + x0, n, {firstAlpha, secondAlpha}, first, second);
            const int at = x0 + reach;
            const int word = at / kWordBits;
            const int bit = at % kWordBits;
            a[word] |= first << bit;
            b[word] |= second << bit;
            if (bit != 0 && word + 1 < masks[0].words) {
                a[word + 1] |= first >> (kWordBits - bit);
                b[word + 1] |= second >> (kWordBits - bit);
            }
        }
    }
    return masks;
}

// The mask grown by `reach` pixels to the left, right, top and bottom (four shifted copies, no corners).
BitRows grownMask(const BitRows& mask, int reach) {
    BitRows grown(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y) {
        Word* out = grown.row(y);
        const Word* in = mask.row(y);
        for (int i = 0; i < mask.words; ++i) {
            out[i] |= in[i];
        }
        orShifted(out, in, mask.words, reach);
        orShifted(out, in, mask.words, -reach);
        for (const int from : {y - reach, y + reach}) {
            if (from >= 0 && from < mask.height) {
                const Word* other = mask.row(from);
                for (int i = 0; i < mask.words; ++i) {
                    out[i] |= other[i];
                }
            }
        }
    }
    return grown;
}

}  // namespace

QRegion PetWindowShape::opaquePixels(const QImage& picture, int alpha, int reach) {
    if (picture.isNull()) {
        return {};
    }
    reach = std::max(0, reach);
    const std::array<BitRows, 2> masks = alphaMasks(picture, picture.rect(), {alpha, alpha}, reach);
    return regionOf(reach > 0 ? grownMask(masks[0], reach) : masks[0], QPoint(-reach, -reach));
}

PetWindowShape::PetWindowShape(QWidget* panel, DesktopPetView* content)
    : QObject(panel), panel_(panel), content_(content) {
    panel->installEventFilter(this);
    content->spriteView()->viewport()->installEventFilter(this);
    content->bubble()->installEventFilter(this);
    QPointer<PetWindowShape> self(this);
    content->setPresenter([self](const QRect& changed) { return self && self->present(changed); });
    WindowShape::shared().watchCompositing(this, [self] {
        if (self) {
            self->followCompositing();
        }
    });
}

void PetWindowShape::followCompositing() {
    // Not asked yet (hidden, or not shown so far): the next showing asks.
    if (!blends_) {
        return;
    }
    blends_.reset();
    refresh();
    // The window shows otherwise now (cut to the pet, or whole and blended): all of it is painted afresh, so
    // that no pixel it kept from the other way shows black or stale.
    if (panel_ && panel_->isVisible()) {
        panel_->update();
    }
}

bool PetWindowShape::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == window_) {
        // The window is about to show its buffer again where it was covered: the pet's part of it first gets
        // the picture the window showed.
        if (type == QEvent::Expose && !stale_.isEmpty() && content_) {
            const QRegion behind = std::exchange(stale_, QRegion());
            content_->spriteView()->viewport()->repaint(behind);
        }
        return false;
    }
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
    if (type == QEvent::Paint && content_ && watched == content_->spriteView()->viewport()) {
        stale_ -= static_cast<QPaintEvent*>(event)->region();
    }
    if (type == QEvent::Paint || type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize ||
        type == QEvent::Move) {
        refresh();
    }
    return false;
}

void PetWindowShape::measurePet(bool withVisible) {
    const SpriteView* view = content_->spriteView();
    const QWidget* viewport = view->viewport();
    const QImage& picture = view->picture();
    const double ratio = this->ratio();
    const QPoint offset =
        pixels(QRect(viewport->mapTo(panel_.data(), QPoint(0, 0)), QSize(1, 1)), ratio).topLeft();
    if (pet_ && pet_->picture == picture.cacheKey() && pet_->offset == offset &&
        pet_->withVisible == withVisible) {
        return;
    }
    // The shape is cut along the picture's own pixels, which are the window's: on a dense screen its outline
    // steps by one of them, not by a point.
    Measure measure{picture.cacheKey(), offset, withVisible, {}, {}};
    if (!picture.isNull()) {
        // Only where the view may have drawn: the rest of its picture is transparent.
        const QRect drawn = pixels(view->pictureBounds(), picture.devicePixelRatio());
        // The pet catches a press as far round it on every screen.
        const int reach = int(std::lround(kInputReach * ratio));
        const std::array<BitRows, 2> masks = alphaMasks(picture, drawn, {kInputAlpha, kVisibleAlpha}, reach);
        const QPoint origin = offset - QPoint(reach, reach);
        measure.input = regionOf(grownMask(masks[0], reach), origin);
        if (withVisible) {
            measure.visible = regionOf(masks[1], origin);
        }
    }
    pet_ = std::move(measure);
    ++measured_;
}

const QRegion& PetWindowShape::bubbleRegion() {
    const SpeechBubbleView* bubble = content_->bubble();
    const QRect place =
        bubble->isHidden() ? QRect() : QRect(bubble->mapTo(panel_.data(), QPoint(0, 0)), bubble->size());
    const double ratio = this->ratio();
    // The card's rounded outline is made again only where the bubble moved or changed its size, not on every
    // new picture of the pet.
    if (place != bubble_.place || ratio != bubble_.ratio) {
        bubble_.place = place;
        bubble_.ratio = ratio;
        bubble_.region = QRegion();
        if (!place.isEmpty()) {
            const QRectF card = QRectF(place).adjusted(kBubbleShadow - 1, kBubbleShadow - 1,
                                                       1 - kBubbleShadow, 2 - kBubbleShadow);
            QPainterPath path;
            path.addRoundedRect(card, kBubbleCorner, kBubbleCorner);
            bubble_.region = QRegion(path.toFillPolygon(QTransform::fromScale(ratio, ratio)).toPolygon());
        }
    }
    return bubble_.region;
}

double PetWindowShape::ratio() const {
    const QWindow* window = panel_ ? panel_->windowHandle() : nullptr;
    return window != nullptr ? window->devicePixelRatio() : 1.0;
}

QRect PetWindowShape::pixels(const QRect& points, double ratio) {
    if (ratio == 1.0) {
        return points;
    }
    const int left = int(std::floor(points.left() * ratio));
    const int top = int(std::floor(points.top() * ratio));
    return QRect(QPoint(left, top), QPoint(int(std::ceil((points.right() + 1) * ratio)) - 1,
                                           int(std::ceil((points.bottom() + 1) * ratio)) - 1));
}

void PetWindowShape::refresh() {
    if (!panel_ || !content_ || !panel_->isVisible() || unsupported_) {
        return;
    }
    QWindow* window = panel_->windowHandle();
    if (!window || !content_->spriteView()->spriteScene()) {
        return;
    }
    if (window != window_) {
        window_ = window;
        window->installEventFilter(this);
    }
    if (!blends_) {
        blends_ = WindowShape::shared().blendsTranslucency(*window);
    }
    measurePet(!*blends_);
    // The card takes the pointer as the pet does: a click, drag, right press or scroll on the bubble is one
    // on the pet. Beside both, the pointer reaches what lies below.
    const QRegion& card = bubbleRegion();
    const QRegion input = pet_->input + card;
    std::optional<QRegion> visible;
    if (!*blends_) {
        visible = pet_->visible + card;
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

bool PetWindowShape::present(const QRect& changed) {
    // The shape goes with the picture, ahead of it: what the new shape uncovers is drawn by that picture.
    WindowShape& system = WindowShape::shared();
    system.beginBatch();
    const bool shown = presentBatched(changed);
    system.endBatch();
    return shown;
}

bool PetWindowShape::presentBatched(const QRect& changed) {
    refresh();
    if (!panel_ || !content_ || !panel_->isVisible() || !window_ || !window_->isExposed()) {
        return false;
    }
    const SpriteView* view = content_->spriteView();
    const QImage& picture = view->picture();
    if (picture.isNull()) {
        return false;
    }
    const qreal ratio = picture.devicePixelRatio();
    QWidget* viewport = view->viewport();
    const QPoint offset = viewport->mapTo(panel_.data(), QPoint(0, 0));
    // A long line at a large font reaches down over the top of the pet's view. Those rows are the toolkit's
    // to paint, the card over the pet: a picture sent there would cover the card.
    const SpeechBubbleView* bubble = content_->bubble();
    const int under =
        bubble->isHidden()
            ? 0
            : std::clamp(
                  viewport->mapFrom(panel_.data(), bubble->mapTo(panel_.data(), QPoint(0, bubble->height())))
                      .y(),
                  0, viewport->height());
    const int skip = std::min(int(std::ceil(under * ratio)), picture.height());
    if (skip == picture.height()) {
        return false;
    }
    // A window cut to its shape shows only the pet's visible pixels: the rows that hold them are all it
    // needs.
    const QRect changedPixels = pixels(changed, ratio);
    const QRect rows = visible_ && pet_
                           ? changedPixels & pet_->visible.boundingRect().translated(-pet_->offset)
                           : changedPixels;
    const int top = std::max(rows.top(), skip);
    const int bottom = rows.isEmpty() ? top : std::max(rows.bottom() + 1, top);
    // The rows below the bubble, without a copy.
    const QImage below = skip == 0
                             ? picture
                             : QImage(picture.constScanLine(skip), picture.width(), picture.height() - skip,
                                      picture.bytesPerLine(), picture.format());
    const QPoint at = (QPointF(offset) * ratio).toPoint() + QPoint(0, skip);
    if (!WindowShape::shared().drawPicture(*window_, below, at, top - skip, bottom - top)) {
        return false;
    }
    if (const QRect card = changed & QRect(0, 0, viewport->width(), under); !card.isEmpty()) {
        viewport->update(card);
    }
    stale_ += changed;
    return true;
}

}  // namespace orvik
