// The backdrop keying of PetImageMaker: which backdrop a clip has, three candidate cut-outs per frame, the
// choice between them and the cleanup of the chosen one.

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "generation/PetImageMaker.h"
#include "platform/SubjectLift.h"

namespace orvik::PetImageMaker {

namespace {

// Islands under a twentieth of the largest solid region are specks, not parts of the figure.
constexpr double kFragmentRatio = 0.05;

int greenExcess(const uchar* px) {
    return int(px[1]) - std::max(int(px[0]), int(px[2]));
}

// Summed in the order R, G, B so that the thresholds fall the same way on every build.
double luminance(const uchar* px) {
    return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
}

quint8 scaled(double value, double factor) {
    return quint8(std::lround(value * factor));
}

// Scales a premultiplied pixel by the opacity `a`, with its green channel replaced by `green`.
void storeScaled(uchar* px, double green, double a) {
    px[0] = scaled(px[0], a);
    px[1] = scaled(green, a);
    px[2] = scaled(px[2], a);
    // The pixel's own alpha is scaled rather than replaced by a: the same for the opaque frames of a clip,
    // and a pixel that was already transparent stays transparent instead of turning opaque black.
    px[3] = scaled(px[3], a);
}

// Runs `keyPixel` over the working bitmap of `image`, skipping pixels the mask protects (those count as
// kept). `keyPixel` returns whether the pixel is kept; a key that keeps no more than n / keptDivisor pixels
// gives nothing.
template <typename KeyPixel>
std::optional<QImage> keyImage(const QImage& image, const std::optional<AlphaMask>& protect, int keptDivisor,
                               KeyPixel&& keyPixel) {
    std::optional<QImage> bitmap = workingBitmap(image);
    if (!bitmap) {
        return std::nullopt;
    }
    const int width = bitmap->width();
    const int height = bitmap->height();
    // A mask of another size would be read at the wrong pixels or beyond its end: such a key runs
    // unprotected.
    const quint8* mask = protect && protect->sameSize(*bitmap) ? protect->pixels.data() : nullptr;
    qsizetype kept = 0;
    for (int y = 0; y < height; ++y) {
        uchar* row = bitmap->scanLine(y);
        const quint8* maskRow = mask ? mask + std::size_t(y) * std::size_t(width) : nullptr;
        for (int x = 0; x < width; ++x) {
            if ((maskRow && maskRow[x] >= kSolidAlpha) || keyPixel(row + 4 * x)) {
                ++kept;
            }
        }
    }
    if (kept <= qsizetype(width) * height / keptDivisor) {
        return std::nullopt;
    }
    return bitmap;
}

void clear(uchar* px) {
    std::memset(px, 0, 4);
}

// Runs work(i) for every i below count on the calling thread and on the pool threads that are free right now.
// QtConcurrent's blocking map would queue its work behind the caller instead: called from a pool thread of a
// full pool (as baking is), it would wait for itself for ever. Helpers are only started on idle threads and
// the caller takes whatever is left, so this always finishes.
template <typename Work>
void forEachInParallel(qsizetype count, Work&& work) {
    std::atomic<qsizetype> next{0};
    auto drain = [&] {
        for (qsizetype i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            work(i);
        }
    };
    QSemaphore finished;
    int helpers = 0;
    QThreadPool* pool = QThreadPool::globalInstance();
    while (helpers + 1 < count && pool->tryStart([&] {
        drain();
        finished.release();
    })) {
        ++helpers;
    }
    drain();
    finished.acquire(helpers);
}

}  // namespace

std::optional<PetBackdrop> detectBackdrop(const QImage& image) {
    if (image.width() < 9 || image.height() < 9) {
        return std::nullopt;
    }
    const std::optional<QImage> bitmap = workingBitmap(image);
    if (!bitmap) {
        return std::nullopt;
    }
    const int width = bitmap->width();
    const int height = bitmap->height();
    qsizetype total = 0;
    qsizetype green = 0;
    qsizetype dark = 0;
    auto count = [&](const uchar* px) {
        ++total;
        green += greenExcess(px) >= 40;
        dark += luminance(px) <= 24;
    };
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap->constScanLine(y);
        const bool wholeRow = y < 2 || y >= height - 2;
        for (int x = 0; x < width; ++x) {
            if (wholeRow || x < 2 || x >= width - 2) {
                count(row + 4 * x);
            }
        }
    }
    // 60 % or more of the ring, in whole numbers so that exactly 60 % decides.
    if (10 * green >= 6 * total) {
        return PetBackdrop::green;
    }
    if (10 * dark >= 6 * total) {
        return PetBackdrop::black;
    }
    return std::nullopt;
}

QList<qsizetype> backdropSamples(qsizetype n) {
    const qsizetype step = n > 8 ? n / 9 : 1;
    QList<qsizetype> picks;
    for (qsizetype i = 0; i < n; i += step) {
        picks << i;
    }
    return picks;
}

std::optional<PetBackdrop> clipBackdrop(const QList<QImage>& frames) {
    const QList<qsizetype> picks = backdropSamples(frames.size());
    const qsizetype samples = picks.size();
    qsizetype green = 0;
    qsizetype black = 0;
    for (const qsizetype i : picks) {
        const std::optional<PetBackdrop> backdrop = detectBackdrop(frames[i]);
        green += backdrop == PetBackdrop::green;
        black += backdrop == PetBackdrop::black;
    }
    if (2 * green > samples) {
        return PetBackdrop::green;
    }
    if (2 * black > samples) {
        return PetBackdrop::black;
    }
    return std::nullopt;
}

std::optional<QImage> greenScreenTransparent(const QImage& image, const std::optional<AlphaMask>& protect) {
    return keyImage(image, protect, 100, [](uchar* px) {
        const int excess = greenExcess(px);
        if (excess >= 60) {
            clear(px);
            return false;
        }
        if (excess <= 0) {
            return true;
        }
        const double a = excess <= 18 ? 1.0 : 1.0 - (excess - 18) / 42.0;
        const double m = std::max(px[0], px[2]);
        const double green = m + excess * (1.0 - excess / 60.0) * (1.0 - 0.75 * (1.0 - a));
        storeScaled(px, green, a);
        return true;
    });
}

std::optional<QImage> keyedTransparent(const QImage& image, const std::optional<AlphaMask>& protect) {
    return keyImage(image, protect, 100, [](uchar* px) {
        const double l = luminance(px);
        if (l <= 12) {
            clear(px);
            return false;
        }
        if (l < 46) {
            storeScaled(px, px[1], (l - 12) / 34.0);
        }
        return true;
    });
}

std::optional<QImage> blackBackgroundTransparent(const QImage& image) {
    return keyImage(image, std::nullopt, 50, [](uchar* px) {
        if (px[0] <= 13 && px[1] <= 13 && px[2] <= 13) {
            clear(px);
            return false;
        }
        return true;
    });
}

double mattingScore(const std::optional<QImage>& image) {
    if (!image || image->width() < 3 || image->height() < 3) {
        return 0;
    }
    const std::optional<QImage> bitmap = workingBitmap(*image);
    if (!bitmap) {
        return 0;
    }
    const int width = bitmap->width();
    const int height = bitmap->height();
    qsizetype opaque = 0;
    qsizetype edge = 0;
    qsizetype greenish = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap->constScanLine(y);
        const bool ringRow = y == 0 || y == height - 1;
        for (int x = 0; x < width; ++x) {
            const uchar* px = row + 4 * x;
            if (px[3] < kSolidAlpha) {
                continue;
            }
            ++opaque;
            edge += ringRow || x == 0 || x == width - 1;
            greenish += greenExcess(px) >= 13;
        }
    }
    const double coverage = double(opaque) / (double(width) * double(height));
    if (coverage < 0.01) {
        return 0;
    }
    const double coverageTerm = std::max(0.0, 1.0 - 2.0 * std::abs(coverage - 0.28));
    const double spill = double(greenish) / double(opaque);
    const double spillTerm = 1.0 - std::min(spill / 0.15, 1.0);
    const double ring = 2.0 * width + 2.0 * height - 4.0;
    const double edgeTerm = 1.0 - 1.6 * double(edge) / ring;
    return std::max(0.0, spillTerm * edgeTerm * coverageTerm);
}

std::optional<QImage> pickBetterMatting(const QList<std::optional<QImage>>& candidates) {
    const std::optional<QImage>* best = nullptr;
    double bestScore = 0;
    for (const std::optional<QImage>& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        const double score = mattingScore(candidate);
        if (score > bestScore) {
            best = &candidate;
            bestScore = score;
        }
    }
    if (best) {
        return *best;
    }
    for (const std::optional<QImage>& candidate : candidates) {
        if (candidate) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QImage> keyFrame(const QImage& frame, std::optional<PetBackdrop> clipChoice,
                               const SubjectLift& lift) {
    // A frame that already has a good share of clear pixels is a cut-out: keying it again would only eat
    // into the figure.
    if (const std::optional<AlphaMask> alpha = alphaPixels(frame)) {
        const auto clear =
            std::count_if(alpha->pixels.begin(), alpha->pixels.end(), [](quint8 a) { return a <= 9; });
        if (double(clear) / double(alpha->pixels.size()) >= 0.08) {
            return dropFloatingFragments(frame, kFragmentRatio).value_or(frame);
        }
    }
    const std::optional<PetBackdrop> backdrop = clipChoice ? clipChoice : detectBackdrop(frame);

    // One lift serves as the protect mask of the keys, as a candidate and as the mask of the border cleanup.
    const std::optional<QImage> lifted = transparentFrameCG(lift, frame);
    std::optional<AlphaMask> protect = lifted ? alphaPixels(*lifted) : std::nullopt;
    if (protect && !protect->sameSize(frame)) {
        protect.reset();
    }

    QList<std::optional<QImage>> candidates;
    if (backdrop == PetBackdrop::green) {
        candidates = {greenScreenTransparent(frame, protect), greenScreenTransparent(frame, std::nullopt),
                      lifted};
    } else if (backdrop == PetBackdrop::black) {
        candidates = {keyedTransparent(frame, protect), lifted, blackBackgroundTransparent(frame)};
    } else {
        candidates = {greenScreenTransparent(frame, protect), keyedTransparent(frame, protect), lifted};
    }
    const std::optional<QImage> chosen = pickBetterMatting(candidates);
    if (!chosen) {
        return std::nullopt;
    }
    const QImage cleaned = dropBorderBackground(*chosen, protect).value_or(*chosen);
    return dropFloatingFragments(cleaned, kFragmentRatio).value_or(cleaned);
}

QList<QImage> transparentFrames(const QList<QImage>& frames, const SubjectLift& lift) {
    if (frames.isEmpty()) {
        return {};
    }
    const std::optional<PetBackdrop> backdrop = clipBackdrop(frames);
    // Frames are independent once the clip's backdrop is known.
    std::vector<std::optional<QImage>> keyed(std::size_t(frames.size()));
    forEachInParallel(frames.size(),
                      [&](qsizetype i) { keyed[std::size_t(i)] = keyFrame(frames[i], backdrop, lift); });
    QList<QImage> result;
    result.reserve(frames.size());
    for (const std::optional<QImage>& frame : keyed) {
        if (frame) {
            result.append(*frame);
        }
    }
    return result;
}

}  // namespace orvik::PetImageMaker
