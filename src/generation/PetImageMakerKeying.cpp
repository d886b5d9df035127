// The backdrop keying of PetImageMaker: which backdrop a clip has, and each frame cut out of it. A frame the
// subject lift holds something of, on a backdrop that is known, is cut by the backdrop matte
// (matte/BackdropMatte.h); only where that gives nothing do candidate cut-outs compete, the chosen one
// cleaned.

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "generation/PetImageMaker.h"
#include "generation/matte/BackdropMatte.h"
#include "platform/SubjectLift.h"

namespace orvik::PetImageMaker {

namespace {

// Islands under a twentieth of the largest solid region are specks, not parts of the figure.
constexpr double kFragmentRatio = 0.05;
// A matte gives motion blur its partial alpha: a hand swung fast is joined to the arm by no more than this.
// A sleeve close to the backdrop's colour, seen in few of the frame's moments, is a faint mix of the
// backdrop and what swept past it, and may keep only a tenth or so of its alpha.
constexpr int kJoinAlpha = 24;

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

// A key's result and how many pixels it kept.
struct Keyed {
    std::optional<QImage> bitmap;
    qsizetype kept = 0;

    // Nothing when no more than n / divisor pixels were kept.
    std::optional<QImage> keepingEnough(int divisor) const {
        if (!bitmap || kept <= qsizetype(bitmap->width()) * bitmap->height() / divisor) {
            return std::nullopt;
        }
        return bitmap;
    }
};

// Runs `keyPixel` over the working bitmap of `image`, skipping pixels the mask protects (those count as
// kept). `keyPixel` returns whether the pixel is kept.
template <typename KeyPixel>
Keyed keyAll(const QImage& image, const std::optional<AlphaMask>& protect, KeyPixel&& keyPixel) {
    std::optional<QImage> bitmap = workingBitmap(image);
    if (!bitmap) {
        return {};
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
    return {std::move(bitmap), kept};
}

void clear(uchar* px) {
    std::memset(px, 0, 4);
}

bool keyGreenPixel(uchar* px) {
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
}

bool keyLumaPixel(uchar* px) {
    const double l = luminance(px);
    if (l <= 12) {
        clear(px);
        return false;
    }
    if (l < 46) {
        storeScaled(px, px[1], (l - 12) / 34.0);
    }
    return true;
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

// The image as premultiplied RGBA for reading only: no copy when it already is.
std::optional<QImage> readableBitmap(const QImage& image) {
    if (image.format() == QImage::Format_RGBA8888_Premultiplied && image.width() > 0 && image.height() > 0) {
        return image;
    }
    return workingBitmap(image);
}

}  // namespace

std::optional<PetBackdrop> detectBackdrop(const QImage& image) {
    if (image.width() < 9 || image.height() < 9) {
        return std::nullopt;
    }
    const std::optional<QImage> bitmap = readableBitmap(image);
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
    // Only the ring is read: the rest of a large frame would cost a pass over every pixel.
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap->constScanLine(y);
        const bool wholeRow = y < 2 || y >= height - 2;
        for (int x = 0; x < width; x = wholeRow || x != 1 ? x + 1 : width - 2) {
            count(row + 4 * x);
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
    QList<std::optional<PetBackdrop>> seen;
    for (const qsizetype i : backdropSamples(frames.size())) {
        seen << detectBackdrop(frames[i]);
    }
    return backdropVote(seen);
}

std::optional<PetBackdrop> backdropVote(const QList<std::optional<PetBackdrop>>& seen) {
    const qsizetype samples = seen.size();
    const auto green = std::count(seen.begin(), seen.end(), std::optional<PetBackdrop>(PetBackdrop::green));
    const auto black = std::count(seen.begin(), seen.end(), std::optional<PetBackdrop>(PetBackdrop::black));
    if (2 * green > samples) {
        return PetBackdrop::green;
    }
    if (2 * black > samples) {
        return PetBackdrop::black;
    }
    return std::nullopt;
}

std::optional<QImage> greenScreenTransparent(const QImage& image, const std::optional<AlphaMask>& protect) {
    return keyAll(image, protect, keyGreenPixel).keepingEnough(100);
}

std::optional<QImage> keyedTransparent(const QImage& image, const std::optional<AlphaMask>& protect) {
    return keyAll(image, protect, keyLumaPixel).keepingEnough(100);
}

std::optional<QImage> blackBackgroundTransparent(const QImage& image) {
    return keyAll(image, std::nullopt,
                  [](uchar* px) {
                      if (px[0] <= 13 && px[1] <= 13 && px[2] <= 13) {
                          clear(px);
                          return false;
                      }
                      return true;
                  })
        .keepingEnough(50);
}

namespace {

struct MattingTerms {
    bool usable = false;
    double coverageTerm = 0;
    double spillTerm = 0;
    double edgeTerm = 0;
};

MattingTerms mattingTerms(const std::optional<QImage>& image) {
    if (!image || image->width() < 3 || image->height() < 3) {
        return {};
    }
    const std::optional<QImage> bitmap = readableBitmap(*image);
    if (!bitmap) {
        return {};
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
        return {};
    }
    MattingTerms terms;
    terms.usable = true;
    terms.coverageTerm = std::max(0.0, 1.0 - 2.0 * std::abs(coverage - 0.28));
    const double spill = double(greenish) / double(opaque);
    terms.spillTerm = 1.0 - std::min(spill / 0.15, 1.0);
    const double ring = 2.0 * width + 2.0 * height - 4.0;
    terms.edgeTerm = 1.0 - 1.6 * double(edge) / ring;
    return terms;
}

// A candidate for the choice, scored with the terms `judgedAs` when those are given and usable.
struct Candidate {
    const std::optional<QImage>* image;
    MattingTerms judgedAs = {};
};

double scoreOf(const Candidate& candidate) {
    const MattingTerms terms =
        candidate.judgedAs.usable ? candidate.judgedAs : mattingTerms(*candidate.image);
    if (!terms.usable) {
        return 0;
    }
    return std::max(0.0, terms.spillTerm * terms.edgeTerm * terms.coverageTerm);
}

std::optional<QImage> pickBest(const QList<Candidate>& candidates) {
    // With one candidate there is nothing to weigh: it wins whatever its score.
    if (std::count_if(candidates.begin(), candidates.end(),
                      [](const Candidate& c) { return c.image->has_value(); }) == 1) {
        for (const Candidate& candidate : candidates) {
            if (*candidate.image) {
                return *candidate.image;
            }
        }
    }
    const std::optional<QImage>* best = nullptr;
    double bestScore = 0;
    for (const Candidate& candidate : candidates) {
        if (!*candidate.image) {
            continue;
        }
        const double score = scoreOf(candidate);
        if (score > bestScore) {
            best = candidate.image;
            bestScore = score;
        }
    }
    if (best) {
        return *best;
    }
    for (const Candidate& candidate : candidates) {
        if (*candidate.image) {
            return *candidate.image;
        }
    }
    return std::nullopt;
}

}  // namespace

double mattingScore(const std::optional<QImage>& image) {
    return scoreOf({&image});
}

std::optional<QImage> pickBetterMatting(const QList<std::optional<QImage>>& candidates) {
    QList<Candidate> scored;
    for (const std::optional<QImage>& candidate : candidates) {
        scored.append({&candidate});
    }
    return pickBest(scored);
}

namespace {

constexpr int kOutlineWidth = 2;

// The keys of a frame without protection, made once: each is a candidate of its own.
struct PlainKeys {
    std::optional<PetBackdrop> backdrop;
    std::optional<QImage> green;  // green backdrop or undecided
    std::optional<QImage> luma;   // black backdrop or undecided
    std::optional<QImage> hard;   // black backdrop
    // The key of the frame's backdrop, whatever it kept: where it thins or clears a pixel.
    Keyed dropping;
};

PlainKeys plainKeys(const QImage& frame, std::optional<PetBackdrop> backdrop) {
    PlainKeys keys{backdrop, {}, {}, {}, {}};
    if (backdrop != PetBackdrop::black) {
        const Keyed green = keyAll(frame, std::nullopt, keyGreenPixel);
        keys.green = green.keepingEnough(100);
        keys.dropping = green;
    }
    if (backdrop != PetBackdrop::green) {
        const Keyed luma = keyAll(frame, std::nullopt, keyLumaPixel);
        keys.luma = luma.keepingEnough(100);
        if (backdrop == PetBackdrop::black) {
            keys.dropping = luma;
        }
    }
    if (backdrop == PetBackdrop::black) {
        keys.hard = blackBackgroundTransparent(frame);
    }
    return keys;
}

// The green key with the mask made from the key without it (`plain`, whatever it kept): the protected pixels
// put back as `frame`, premultiplied RGBA, has them. Each key treats every pixel by itself, so this is the
// same image, without a second copy of the frame and a second pass over it.
std::optional<QImage> maskedGreenKey(Keyed plain, const QImage& frame, const AlphaMask& protect) {
    if (!plain.bitmap || !protect.sameSize(*plain.bitmap) || frame.size() != plain.bitmap->size() ||
        frame.format() != QImage::Format_RGBA8888_Premultiplied || plain.bitmap->bits() == nullptr) {
        return greenScreenTransparent(frame, protect);
    }
    const QRect box = solidBounds(protect, 0);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* in = frame.constScanLine(y);
        uchar* out = plain.bitmap->scanLine(y);
        const quint8* mask = protect.pixels.data() + std::size_t(y) * std::size_t(protect.width);
        for (int x = box.left(); x <= box.right(); ++x) {
            if (mask[x] >= kSolidAlpha) {
                // A protected pixel counts as kept; the key without the mask kept all but those it cleared.
                plain.kept += greenExcess(in + 4 * x) >= 60;
                std::memcpy(out + 4 * x, in + 4 * x, 4);
            }
        }
    }
    return plain.keepingEnough(100);
}

// ---- The backdrop of a frame, and the subject a lift vouches for

// Within this channel distance of the backdrop's colour a pixel is backdrop, as the subject lift takes it.
constexpr int kBackdropDistance = 20;
// The backdrop in shade (a cast shadow) or in brighter light: its chromaticity, each channel's share of the
// sum, within a twentieth of the backdrop's, and at least this share of its brightness. Only a backdrop with
// channels summing to kChromaticBackdrop or more has a chromaticity worth comparing.
constexpr int kChromaDrift = 20;  // 1 / 0.05
constexpr double kShadeDepth = 0.15;
constexpr int kChromaticBackdrop = 72;

using Colour = std::array<int, 3>;

// One flag per pixel: the backdrop, in its own colour, shaded or lit, as far as the border reaches through
// it. What it encloses (a patch of its colour inside the figure) is not counted: that is the lift's to judge.
std::vector<quint8> backdropRegion(const QImage& bitmap) {
    const Colour colour = ringMedian(bitmap);
    const int sum = colour[0] + colour[1] + colour[2];
    const int width = bitmap.width();
    std::vector<quint8> like(std::size_t(width) * std::size_t(bitmap.height()), 0);
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        quint8* out = like.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const uchar* px = row + 4 * x;
            int distance = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                distance = std::max(distance, std::abs(px[c] - colour[c]));
            }
            if (distance <= kBackdropDistance) {
                out[x] = 1;
                continue;
            }
            const int own = px[0] + px[1] + px[2];
            if (sum < kChromaticBackdrop || own < kShadeDepth * sum) {
                continue;
            }
            // |px / own - colour / sum| <= 1 / kChromaDrift for every channel, in whole numbers.
            bool same = true;
            for (std::size_t c = 0; c < 3 && same; ++c) {
                same = kChromaDrift * std::abs(px[c] * sum - colour[c] * own) <= own * sum;
            }
            out[x] = same;
        }
    }
    return reachedFromBorder(like, width, bitmap.height());
}

// The pixels whose flag is clear, as a mask: 255 there.
AlphaMask unflagged(const std::vector<quint8>& flags, int width, int height) {
    AlphaMask mask{std::vector<quint8>(flags.size(), 0), width, height};
    for (std::size_t i = 0; i < flags.size(); ++i) {
        mask.pixels[i] = flags[i] ? 0 : 255;
    }
    return mask;
}

// The protect mask of a frame from what a lift holds of it (`held`, the frame's size): every pixel held that
// is not backdrop. Along the outline, the pixels the key of the backdrop (`dropping`) thins or clears are
// left to it, so that no edge keeps the backdrop's tint, unless they belong to a part thicker than the
// outline: green hair or a green cloak that makes the outline keeps it. Worked out inside the box around
// what is held, with room for the outline around it.
std::optional<AlphaMask> subjectMask(const AlphaMask& held, const std::vector<quint8>& backdrop,
                                     const QImage& dropping) {
    const int width = held.width;
    const QRect box = solidBounds(held, 2 * kOutlineWidth);
    if (box.isEmpty() || !held.sameSize(dropping) || backdrop.size() != held.pixels.size()) {
        return std::nullopt;
    }
    const int boxWidth = box.width();
    const int boxHeight = box.height();
    const std::size_t n = std::size_t(boxWidth) * std::size_t(boxHeight);
    std::vector<quint8> subject(n, 0);
    std::vector<quint8> dropped(n, 0);
    for (int y = 0; y < boxHeight; ++y) {
        const uchar* row = dropping.constScanLine(box.top() + y) + 4 * box.left();
        const std::size_t from = std::size_t(box.top() + y) * std::size_t(width) + std::size_t(box.left());
        for (int x = 0; x < boxWidth; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(boxWidth) + std::size_t(x);
            subject[i] =
                held.pixels[from + std::size_t(x)] >= kSolidAlpha && !backdrop[from + std::size_t(x)];
            dropped[i] = subject[i] && row[4 * x + 3] < 255;
        }
    }
    const std::vector<quint8> outline = protectedZone(unflagged(subject, boxWidth, boxHeight), kOutlineWidth);
    // The thick parts of what the key drops: an opening, an erosion and a dilation by the outline's width.
    const std::vector<quint8> thin = protectedZone(unflagged(dropped, boxWidth, boxHeight), kOutlineWidth);
    const std::vector<quint8> thick = protectedZone(unflagged(thin, boxWidth, boxHeight), kOutlineWidth);
    AlphaMask mask{std::vector<quint8>(held.pixels.size(), 0), width, held.height};
    bool any = false;
    for (int y = 0; y < boxHeight; ++y) {
        quint8* out = mask.pixels.data() + std::size_t(box.top() + y) * std::size_t(width) + box.left();
        for (int x = 0; x < boxWidth; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(boxWidth) + std::size_t(x);
            if (subject[i] && !(outline[i] && dropped[i] && !thick[i])) {
                out[x] = 255;
                any = true;
            }
        }
    }
    return any ? std::optional<AlphaMask>(std::move(mask)) : std::nullopt;
}

// The share of pixels with alpha 9 or less.
double clearShare(const QImage& image) {
    if (!image.hasAlphaChannel() || image.width() < 1 || image.height() < 1) {
        return 0;
    }
    qsizetype clear = 0;
    if (image.format() == QImage::Format_RGBA8888 ||
        image.format() == QImage::Format_RGBA8888_Premultiplied) {
        const int width = image.width();
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                clear += row[4 * x + 3] <= 9;
            }
        }
    } else if (const std::optional<AlphaMask> alpha = alphaPixels(image)) {
        clear = std::count_if(alpha->pixels.begin(), alpha->pixels.end(), [](quint8 a) { return a <= 9; });
    }
    return double(clear) / (double(image.width()) * double(image.height()));
}

}  // namespace

namespace {

// The fallback when the matte gives nothing: the green or luma key protected by what the lift holds, the
// lift itself and, on black, the hard black key compete; the best scored is cleaned at the border and of
// floating fragments.
std::optional<QImage> bestCandidate(const QImage& frame, std::optional<PetBackdrop> backdrop,
                                    const std::optional<QImage>& lifted,
                                    const std::optional<AlphaMask>& held) {
    PlainKeys plain = plainKeys(frame, backdrop);
    // The frame itself, or nothing where it could not be read as premultiplied RGBA.
    const std::optional<QImage> bitmap = readableBitmap(frame);
    std::optional<AlphaMask> protect;
    if (held && plain.dropping.bitmap && bitmap) {
        protect = subjectMask(*held, backdropRegion(*bitmap), *plain.dropping.bitmap);
    }
    if (protect && !protect->sameSize(frame)) {
        protect.reset();
    }
    // The green key with the mask is the key without it plus what the lift vouches for: it is judged as
    // that key is, so that the subject's own green (hair, a body, eyes) counts neither as spill nor as
    // coverage against it. The key without the mask could then only tie with it and lose as the later
    // candidate: it is left out, and its pixels become those of the key with the mask.
    MattingTerms plainGreenTerms;
    std::optional<QImage> maskedGreen;
    if (protect && backdrop != PetBackdrop::black) {
        plainGreenTerms = mattingTerms(plain.green);
        plain.green.reset();
        maskedGreen = maskedGreenKey(std::move(plain.dropping), frame, *protect);
    } else {
        maskedGreen = std::move(plain.green);
    }
    std::optional<QImage> chosen;
    if (backdrop == PetBackdrop::green) {
        chosen = pickBest({{&maskedGreen, plainGreenTerms}, {&lifted}});
    } else if (backdrop == PetBackdrop::black) {
        const std::optional<QImage> maskedLuma = protect ? keyedTransparent(frame, protect) : plain.luma;
        chosen = pickBest({{&maskedLuma}, {&lifted}, {&plain.hard}});
    } else {
        const std::optional<QImage> maskedLuma = protect ? keyedTransparent(frame, protect) : plain.luma;
        chosen = pickBest({{&maskedGreen, plainGreenTerms}, {&maskedLuma}, {&lifted}});
    }
    if (!chosen) {
        return std::nullopt;
    }
    // By now the chosen image is usually the only reference to its pixels, so it is cleaned where it lies.
    QImage cleaned = *std::move(chosen);
    if (cleaned.format() != QImage::Format_RGBA8888_Premultiplied) {
        cleaned = cleaned.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    clearBorderBackground(cleaned, protect);
    clearFloatingFragments(cleaned, kFragmentRatio, kSolidAlpha, FaintSpecks::cleared);
    return cleaned;
}

// The frame cut by the backdrop matte around what the lift holds, its floating fragments dropped.
std::optional<QImage> matted(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop) {
    std::optional<QImage> matte = backdropMatte(frame, held, backdrop);
    if (matte) {
        // The matte's own premultiplied RGBA picture, so cleaned where it lies.
        clearFloatingFragments(*matte, kFragmentRatio, kJoinAlpha, FaintSpecks::cleared);
    }
    return matte;
}

}  // namespace

ClipKeyer::ClipKeyer(std::optional<PetBackdrop> clipChoice, const SubjectLift& lift)
    : clipChoice_(clipChoice), lift_(lift) {}

ClipKeyer::Job ClipKeyer::prepare(const QImage& frame) const {
    Job job;
    job.frame_ = frame;
    job.clipChoice_ = clipChoice_;
    job.lift_ = &lift_;
    return job;
}

std::optional<QImage> ClipKeyer::Job::run() const {
    return keyFrame(frame_, clipChoice_, *lift_);
}

std::optional<QImage> keyFrame(const QImage& input, std::optional<PetBackdrop> clipChoice,
                               const SubjectLift& lift) {
    // Read as premultiplied RGBA once: every key and test below would convert it again otherwise.
    const QImage frame = readableBitmap(input).value_or(input);
    // A frame that already has a good share of clear pixels is a cut-out: keying it again would only eat
    // into the figure.
    if (clearShare(frame) >= 0.08) {
        return dropFloatingFragments(frame, kFragmentRatio).value_or(frame);
    }
    const std::optional<PetBackdrop> backdrop = clipChoice ? clipChoice : detectBackdrop(frame);
    // Every frame is lifted: a figure moves against itself from one frame to the next. The matte only asks
    // where the subject is, so on a known backdrop the lift is asked for that alone; the lifted picture is
    // made only for the road below, which a frame takes when the matte has nothing to hold on to.
    if (backdrop && !frame.isNull()) {
        const std::optional<QImage> alpha = lift.subjectAlpha(frame);
        if (!alpha) {
            return bestCandidate(frame, backdrop, std::nullopt, std::nullopt);
        }
        const std::optional<AlphaMask> held =
            alpha->size() == frame.size() ? alphaPixels(*alpha) : std::nullopt;
        if (held && held->sameSize(frame)) {
            if (std::optional<QImage> matte = matted(frame, *held, *backdrop)) {
                return matte;
            }
        }
    }
    // The lift is frame-sized already where the back-end keeps to its word; only one that does not is drawn
    // into a frame-sized bitmap.
    std::optional<QImage> lifted = liftSubject(lift, frame, false);
    if (lifted && lifted->size() != frame.size()) {
        lifted = transparentFrameCG(lift, frame);
    }
    std::optional<AlphaMask> held = lifted ? alphaPixels(*lifted) : std::nullopt;
    if (held && !held->sameSize(frame)) {
        held.reset();
    }
    if (backdrop && held) {
        if (std::optional<QImage> matte = matted(frame, *held, *backdrop)) {
            return matte;
        }
    }
    return bestCandidate(frame, backdrop, lifted, held);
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
