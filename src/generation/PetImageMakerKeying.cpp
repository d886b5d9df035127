// The backdrop keying of PetImageMaker: which backdrop a clip has, three candidate cut-outs per frame, the
// choice between them and the cleanup of the chosen one.

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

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

// Above this share of spill-free, border-free cut-out (the score without its coverage term) a plain key needs
// no lift to tell the subject from leftovers.
constexpr double kCleanTerms = 0.9;
// Pixels inside the figure that a key dropped, as a share of the figure, that still count as none: a stray
// pixel or two of noise, not an eye.
constexpr qsizetype kStrayDivisor = 2000;
constexpr int kOutlineWidth = 2;

// Union-find over run indices, with path halving.
struct Sets {
    std::vector<qint32> parent;

    explicit Sets(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) {
            parent[i] = qint32(i);
        }
    }
    qint32 find(qint32 i) {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    }
    void join(qint32 a, qint32 b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }
};

// What a plain key left, as runs of solid and of clear pixels along each row: the figures it kept (each
// solid region with the holes it encloses, four-way connected) and those holes, the clear pixels that the
// border cannot reach through clear pixels.
struct Figures {
    struct Run {
        int y;
        int x0;
        int x1;  // inclusive
        bool solid;
    };
    std::vector<Run> runs;
    std::vector<qsizetype> rowStart;  // the first run of each row, and one past the last run
    std::vector<qint32> figure;       // per run: its figure, or -1 for the outside
    std::vector<qsizetype> sizes;     // per figure, in pixels
    qsizetype holes = 0;
    qsizetype solid = 0;
    int width = 0;
    int height = 0;
};

// Joins the runs of two neighbouring rows that overlap and that `joins` accepts.
template <typename Joins>
void joinRows(const Figures& figures, int y, Sets& sets, Joins&& joins) {
    qsizetype above = figures.rowStart[std::size_t(y - 1)];
    const qsizetype aboveEnd = figures.rowStart[std::size_t(y)];
    const qsizetype end = figures.rowStart[std::size_t(y + 1)];
    for (qsizetype r = aboveEnd; r < end; ++r) {
        const Figures::Run& run = figures.runs[std::size_t(r)];
        while (above < aboveEnd && figures.runs[std::size_t(above)].x1 < run.x0) {
            ++above;
        }
        for (qsizetype o = above; o < aboveEnd && figures.runs[std::size_t(o)].x0 <= run.x1; ++o) {
            if (joins(figures.runs[std::size_t(o)], run)) {
                sets.join(qint32(o), qint32(r));
            }
        }
    }
}

// `image` is premultiplied RGBA.
Figures findFigures(const QImage& image) {
    Figures figures;
    figures.width = image.width();
    figures.height = image.height();
    figures.rowStart.reserve(std::size_t(figures.height) + 1);
    for (int y = 0; y < figures.height; ++y) {
        figures.rowStart.push_back(qsizetype(figures.runs.size()));
        const uchar* row = image.constScanLine(y);
        int x = 0;
        while (x < figures.width) {
            const bool solid = row[4 * x + 3] >= kSolidAlpha;
            const int x0 = x;
            while (x < figures.width && (row[4 * x + 3] >= kSolidAlpha) == solid) {
                ++x;
            }
            figures.runs.push_back({y, x0, x - 1, solid});
        }
    }
    figures.rowStart.push_back(qsizetype(figures.runs.size()));
    const std::size_t n = figures.runs.size();

    // The outside: clear runs joined through clear runs to one that touches the border.
    Sets clear(n);
    for (int y = 1; y < figures.height; ++y) {
        joinRows(figures, y, clear,
                 [](const Figures::Run& a, const Figures::Run& b) { return !a.solid && !b.solid; });
    }
    std::vector<quint8> outside(n, 0);
    for (const Figures::Run& run : figures.runs) {
        if (!run.solid &&
            (run.y == 0 || run.y == figures.height - 1 || run.x0 == 0 || run.x1 == figures.width - 1)) {
            outside[std::size_t(clear.find(qint32(&run - figures.runs.data())))] = 1;
        }
    }
    auto isOutside = [&](std::size_t r) {
        return !figures.runs[r].solid && outside[std::size_t(clear.find(qint32(r)))];
    };

    // Figures: everything else, joined along rows and between them.
    Sets filled(n);
    std::vector<quint8> inFigure(n, 0);
    for (std::size_t r = 0; r < n; ++r) {
        inFigure[r] = !isOutside(r);
    }
    for (std::size_t r = 1; r < n; ++r) {
        if (inFigure[r] && inFigure[r - 1] && figures.runs[r].y == figures.runs[r - 1].y) {
            filled.join(qint32(r - 1), qint32(r));
        }
    }
    for (int y = 1; y < figures.height; ++y) {
        joinRows(figures, y, filled, [&](const Figures::Run& a, const Figures::Run& b) {
            return inFigure[std::size_t(&a - figures.runs.data())] &&
                   inFigure[std::size_t(&b - figures.runs.data())];
        });
    }
    figures.figure.assign(n, -1);
    std::vector<qint32> numberOfRoot(n, -1);
    for (std::size_t r = 0; r < n; ++r) {
        if (!inFigure[r]) {
            continue;
        }
        const auto root = std::size_t(filled.find(qint32(r)));
        if (numberOfRoot[root] < 0) {
            numberOfRoot[root] = qint32(figures.sizes.size());
            figures.sizes.push_back(0);
        }
        const Figures::Run& run = figures.runs[r];
        const qsizetype length = run.x1 - run.x0 + 1;
        figures.figure[r] = numberOfRoot[root];
        figures.sizes[std::size_t(numberOfRoot[root])] += length;
        (run.solid ? figures.solid : figures.holes) += length;
    }
    return figures;
}

// One figure and no fragment that the cleanup would keep.
bool singleFigure(const Figures& figures) {
    const qsizetype largest =
        figures.sizes.empty() ? 0 : *std::max_element(figures.sizes.begin(), figures.sizes.end());
    return std::count_if(figures.sizes.begin(), figures.sizes.end(), [&](qsizetype size) {
               return double(size) >= kFragmentRatio * double(largest);
           }) == 1;
}

// The keys of a frame without protection, made once: each is a candidate of its own and tells whether the
// frame needs a lift at all.
struct PlainKeys {
    std::optional<PetBackdrop> backdrop;
    std::optional<QImage> green;  // green backdrop or undecided
    std::optional<QImage> luma;   // black backdrop or undecided
    std::optional<QImage> hard;   // black backdrop
    // The key of the frame's backdrop, whatever it kept: where it thins or clears a pixel.
    Keyed dropping;

    QList<std::optional<QImage>> all() const {
        if (backdrop == PetBackdrop::green) {
            return {green};
        }
        if (backdrop == PetBackdrop::black) {
            return {luma, hard};
        }
        return {green, luma};
    }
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

// The backdrop's colour: each channel's median over the two-pixel border ring. `bitmap` is premultiplied
// RGBA.
Colour ringMedian(const QImage& bitmap) {
    std::array<std::array<qsizetype, 256>, 3> histogram{};
    qsizetype total = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        const bool wholeRow = y < 2 || y >= bitmap.height() - 2;
        for (int x = 0; x < bitmap.width(); ++x) {
            if (wholeRow || x < 2 || x >= bitmap.width() - 2) {
                for (std::size_t c = 0; c < 3; ++c) {
                    ++histogram[c][row[4 * x + int(c)]];
                }
                ++total;
            }
        }
    }
    Colour median{};
    for (std::size_t c = 0; c < 3; ++c) {
        qsizetype seen = 0;
        int value = 0;
        while (value < 255 && (seen += histogram[c][std::size_t(value)]) <= total / 2) {
            ++value;
        }
        median[c] = value;
    }
    return median;
}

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

// Whether more than `limit` pixels that `key` thins or clears are neither backdrop nor within the outline's
// width of it: parts of the subject in the backdrop's colours, which only a lift keeps.
bool dropsInside(const QImage& key, const std::vector<quint8>& backdrop, qsizetype limit) {
    const int width = key.width();
    const int height = key.height();
    auto backdropNear = [&](int x, int y) {
        for (int v = std::max(0, y - kOutlineWidth); v <= std::min(height - 1, y + kOutlineWidth); ++v) {
            const quint8* row = backdrop.data() + std::size_t(v) * std::size_t(width);
            for (int u = std::max(0, x - kOutlineWidth); u <= std::min(width - 1, x + kOutlineWidth); ++u) {
                if (row[u]) {
                    return true;
                }
            }
        }
        return false;
    };
    qsizetype dropped = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* row = key.constScanLine(y);
        const quint8* isBackdrop = backdrop.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            if (row[4 * x + 3] < 255 && !isBackdrop[x] && !backdropNear(x, y) && ++dropped > limit) {
                return true;
            }
        }
    }
    return false;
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

// How much of a frame is not backdrop, per column and per row: enough to follow a figure that moves.
struct Silhouette {
    std::vector<int> columns;
    std::vector<int> rows;
};

Silhouette silhouetteOf(const std::vector<quint8>& backdrop, int width, int height) {
    Silhouette silhouette{std::vector<int>(std::size_t(width), 0), std::vector<int>(std::size_t(height), 0)};
    for (int y = 0; y < height; ++y) {
        const quint8* row = backdrop.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            if (!row[x]) {
                ++silhouette.columns[std::size_t(x)];
                ++silhouette.rows[std::size_t(y)];
            }
        }
    }
    return silhouette;
}

// The shift of at most `reach` that lays the counts `from` best over `to`, the smaller of equally good ones.
int bestShift(const std::vector<int>& from, const std::vector<int>& to, int reach) {
    const auto size = qsizetype(from.size());
    auto at = [&](qsizetype i) { return i >= 0 && i < qsizetype(to.size()) ? to[std::size_t(i)] : 0; };
    int best = 0;
    qint64 bestCost = std::numeric_limits<qint64>::max();
    for (int step = 0; step <= 2 * reach; ++step) {
        const int shift = step % 2 ? (step + 1) / 2 : -(step / 2);  // 0, 1, -1, 2, -2, ...
        qint64 cost = 0;
        for (qsizetype i = 0; i < size && cost < bestCost; ++i) {
            cost += std::abs(from[std::size_t(i)] - at(i + shift));
        }
        if (cost < bestCost) {
            best = shift;
            bestCost = cost;
        }
    }
    return best;
}

// A lift of another frame of the run laid over this one: moved as the figure moved between the two, then
// widened by a little for what changed shape. The backdrop of this frame is taken out of it afterwards.
std::optional<AlphaMask> followed(const AlphaMask& lift, const Silhouette& from, const Silhouette& to) {
    const int width = lift.width;
    const int height = lift.height;
    if (from.columns.size() != to.columns.size() || from.rows.size() != to.rows.size() ||
        from.columns.size() != std::size_t(width) || from.rows.size() != std::size_t(height)) {
        return std::nullopt;
    }
    const int reach = std::max(width, height) / 4;
    const QPoint shift(bestShift(from.columns, to.columns, reach), bestShift(from.rows, to.rows, reach));
    const int allowance = std::max(kOutlineWidth, std::max(width, height) / 32);
    const QRect box =
        solidBounds(lift, 0).translated(shift).adjusted(-allowance, -allowance, allowance, allowance) &
        QRect(0, 0, width, height);
    if (box.isEmpty()) {
        return std::nullopt;
    }
    AlphaMask moved{std::vector<quint8>(std::size_t(box.width()) * std::size_t(box.height()), 0), box.width(),
                    box.height()};
    for (int y = 0; y < box.height(); ++y) {
        const int fromY = box.top() + y - shift.y();
        if (fromY < 0 || fromY >= height) {
            continue;
        }
        for (int x = 0; x < box.width(); ++x) {
            const int fromX = box.left() + x - shift.x();
            if (fromX >= 0 && fromX < width) {
                moved.pixels[std::size_t(y) * std::size_t(box.width()) + std::size_t(x)] =
                    lift.pixels[std::size_t(fromY) * std::size_t(width) + std::size_t(fromX)];
            }
        }
    }
    const std::vector<quint8> widened = protectedZone(moved, allowance);
    AlphaMask held{std::vector<quint8>(lift.pixels.size(), 0), width, height};
    for (int y = 0; y < box.height(); ++y) {
        quint8* out = held.pixels.data() + std::size_t(box.top() + y) * std::size_t(width) + box.left();
        const quint8* in = widened.data() + std::size_t(y) * std::size_t(box.width());
        for (int x = 0; x < box.width(); ++x) {
            out[x] = in[x] ? 255 : 0;
        }
    }
    return held;
}

// The share of pixels with alpha 9 or less.
double clearShare(const QImage& image) {
    if (!image.hasAlphaChannel() || image.width() < 1 || image.height() < 1) {
        return 0;
    }
    qsizetype clear = 0;
    if (image.format() == QImage::Format_RGBA8888 ||
        image.format() == QImage::Format_RGBA8888_Premultiplied) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                clear += row[4 * x + 3] <= 9;
            }
        }
    } else if (const std::optional<AlphaMask> alpha = alphaPixels(image)) {
        clear = std::count_if(alpha->pixels.begin(), alpha->pixels.end(), [](quint8 a) { return a <= 9; });
    }
    return double(clear) / (double(image.width()) * double(image.height()));
}

// The frame with only the masked pixels left: a cleared bitmap with those pixels copied in.
std::optional<QImage> masked(const QImage& frame, const AlphaMask& mask) {
    const std::optional<QImage> source = readableBitmap(frame);
    if (!source || !mask.sameSize(*source)) {
        return std::nullopt;
    }
    QImage bitmap(source->size(), QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    bitmap.fill(Qt::transparent);
    const QRect box = solidBounds(mask, 0);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* in = source->constScanLine(y);
        uchar* out = bitmap.scanLine(y);
        const quint8* m = mask.pixels.data() + std::size_t(y) * std::size_t(mask.width);
        for (int x = box.left(); x <= box.right(); ++x) {
            if (m[x] >= kSolidAlpha) {
                std::memcpy(out + 4 * x, in + 4 * x, 4);
            }
        }
    }
    return bitmap;
}

}  // namespace

// One run of frames: the first frame handed over, whose lift the run shares, made by whoever needs it first.
struct ClipKeyer::Shared {
    std::optional<PetBackdrop> clipChoice;
    const SubjectLift* lift = nullptr;
    QImage first;
    std::once_flag lifting;
    std::optional<QImage> lifted;
    std::optional<AlphaMask> liftedAlpha;
    Silhouette silhouette;  // of the first frame, to follow its figure into the others

    void liftFirst() {
        std::call_once(lifting, [this] {
            lifted = transparentFrameCG(*lift, first);
            if (lifted) {
                liftedAlpha = alphaPixels(*lifted);
                if (const std::optional<QImage> bitmap = readableBitmap(first)) {
                    silhouette = silhouetteOf(backdropRegion(*bitmap), bitmap->width(), bitmap->height());
                }
            }
            first = QImage();  // only the lift is needed from here on
        });
    }
};

ClipKeyer::ClipKeyer(std::optional<PetBackdrop> clipChoice, const SubjectLift& lift)
    : clipChoice_(clipChoice), lift_(lift) {}

ClipKeyer::Job ClipKeyer::prepare(qsizetype index, const QImage& frame) {
    const qsizetype run = index / kLiftStride;
    const bool first = !current_ || run != run_;
    if (first) {
        current_ = std::make_shared<Shared>();
        current_->clipChoice = clipChoice_;
        current_->lift = &lift_;
        current_->first = frame;
        run_ = run;
    }
    Job job;
    job.frame_ = frame;
    job.shared_ = current_;
    job.isFirst_ = first;
    return job;
}

std::optional<QImage> ClipKeyer::Job::run() const {
    // Read as premultiplied RGBA once: every key and test below would convert it again otherwise.
    const QImage frame = readableBitmap(frame_).value_or(frame_);
    // A frame that already has a good share of clear pixels is a cut-out: keying it again would only eat
    // into the figure.
    if (clearShare(frame) >= 0.08) {
        return dropFloatingFragments(frame, kFragmentRatio).value_or(frame);
    }
    const std::optional<PetBackdrop> backdrop =
        shared_->clipChoice ? shared_->clipChoice : detectBackdrop(frame);

    // The plain keys first: when the best of them is one clean figure without holes, and the key of the
    // backdrop dropped nothing but the backdrop and the outline, a lift could only confirm it.
    PlainKeys plain = plainKeys(frame, backdrop);
    // The frame itself, or nothing where it could not be read as premultiplied RGBA.
    const std::optional<QImage> bitmap = readableBitmap(frame);
    const std::vector<quint8> backdropArea = bitmap ? backdropRegion(*bitmap) : std::vector<quint8>();
    if (const std::optional<QImage> plainChoice = pickBetterMatting(plain.all());
        plainChoice && plainChoice->size() == frame.size() && plain.dropping.bitmap && bitmap) {
        const std::optional<QImage> plainBitmap = readableBitmap(*plainChoice);
        const Figures figures = findFigures(*plainBitmap);
        const MattingTerms terms = mattingTerms(plainBitmap);
        if (terms.usable && terms.spillTerm * terms.edgeTerm >= kCleanTerms && singleFigure(figures) &&
            figures.holes <= figures.solid / kStrayDivisor &&
            !dropsInside(*plain.dropping.bitmap, backdropArea, figures.solid / kStrayDivisor)) {
            // One figure with no hole at all is one solid region: there is no fragment to drop.
            if (figures.sizes.size() == 1 && figures.holes == 0) {
                return plainChoice;
            }
            return dropFloatingFragments(*plainChoice, kFragmentRatio).value_or(*plainChoice);
        }
    }

    // One lift serves as the protect mask of the keys, as a candidate and as the mask of the border cleanup.
    // A run of frames shares the lift of its first frame, moved in each frame as the figure moved; the
    // frame's own backdrop is taken out of it, and the outline is left to the key.
    std::optional<QImage> lifted;
    std::optional<AlphaMask> protect;
    shared_->liftFirst();
    if (shared_->liftedAlpha && plain.dropping.bitmap && bitmap) {
        const std::optional<AlphaMask> held =
            isFirst_ ? shared_->liftedAlpha
                     : followed(*shared_->liftedAlpha, shared_->silhouette,
                                silhouetteOf(backdropArea, bitmap->width(), bitmap->height()));
        if (held) {
            protect = subjectMask(*held, backdropArea, *plain.dropping.bitmap);
        }
        lifted = isFirst_ ? shared_->lifted : protect ? masked(frame, *protect) : std::nullopt;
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
    return dropFloatingFragments(cleaned, kFragmentRatio).value_or(cleaned);
}

std::optional<QImage> keyFrame(const QImage& frame, std::optional<PetBackdrop> clipChoice,
                               const SubjectLift& lift) {
    return ClipKeyer(clipChoice, lift).prepare(0, frame).run();
}

QList<QImage> transparentFrames(const QList<QImage>& frames, const SubjectLift& lift) {
    if (frames.isEmpty()) {
        return {};
    }
    ClipKeyer keyer(clipBackdrop(frames), lift);
    std::vector<ClipKeyer::Job> jobs;
    jobs.reserve(std::size_t(frames.size()));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        jobs.push_back(keyer.prepare(i, frames[i]));
    }
    // Frames are independent once the clip's backdrop is known, apart from the lift a run shares.
    std::vector<std::optional<QImage>> keyed(std::size_t(frames.size()));
    forEachInParallel(frames.size(),
                      [&](qsizetype i) { keyed[std::size_t(i)] = jobs[std::size_t(i)].run(); });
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
