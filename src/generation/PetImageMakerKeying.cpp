// The backdrop keying of PetImageMaker: which backdrop a clip has, three candidate cut-outs per frame, the
// choice between them and the cleanup of the chosen one.

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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

namespace {

struct MattingTerms {
    bool usable = false;
    double coverageTerm = 0;
    double spillTerm = 0;
    double edgeTerm = 0;
};

// The image as premultiplied RGBA for reading only: no copy when it already is.
std::optional<QImage> readableBitmap(const QImage& image) {
    if (image.format() == QImage::Format_RGBA8888_Premultiplied && image.width() > 0 && image.height() > 0) {
        return image;
    }
    return workingBitmap(image);
}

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

// A candidate for the choice, scored with the spill of `spillFrom` when that is given and can be judged.
struct Candidate {
    const std::optional<QImage>* image;
    const std::optional<QImage>* spillFrom = nullptr;
};

double scoreOf(const Candidate& candidate) {
    const MattingTerms terms = mattingTerms(*candidate.image);
    if (!terms.usable) {
        return 0;
    }
    double spillTerm = terms.spillTerm;
    if (candidate.spillFrom) {
        if (const MattingTerms other = mattingTerms(*candidate.spillFrom); other.usable) {
            spillTerm = other.spillTerm;
        }
    }
    return std::max(0.0, spillTerm * terms.edgeTerm * terms.coverageTerm);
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
// Holes that a key punched into its figure, as a share of the figure, that still count as none: a stray
// pixel or two of noise, not an eye.
constexpr qsizetype kHoleDivisor = 2000;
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
    PlainKeys keys{backdrop, {}, {}, {}};
    if (backdrop != PetBackdrop::black) {
        keys.green = greenScreenTransparent(frame, std::nullopt);
    }
    if (backdrop != PetBackdrop::green) {
        keys.luma = keyedTransparent(frame, std::nullopt);
    }
    if (backdrop == PetBackdrop::black) {
        keys.hard = blackBackgroundTransparent(frame);
    }
    return keys;
}

// The subject of a frame by a lift of it or of a frame near it: the frame's own figures that the lifted
// subject, widened to allow for motion, touches, each taken whole with the holes the key punched into it.
// Pixels the key only thinned along the outline (edges, spill) are left to the key. `plain` is the key's
// premultiplied RGBA.
std::optional<AlphaMask> sharedSubject(const QImage& plain, const Figures& figures,
                                       const AlphaMask& liftedAlpha) {
    const int width = figures.width;
    if (liftedAlpha.width != width || liftedAlpha.height != figures.height || !liftedAlpha.sameSize(plain)) {
        return std::nullopt;
    }
    const int reach = std::max(8, std::max(width, figures.height) / 32);
    const std::vector<quint8> near = protectedZone(liftedAlpha, reach);
    std::vector<quint8> touched(figures.sizes.size(), 0);
    AlphaMask outside{std::vector<quint8>(liftedAlpha.pixels.size(), 0), width, figures.height};
    for (std::size_t r = 0; r < figures.runs.size(); ++r) {
        const Figures::Run& run = figures.runs[r];
        const std::size_t rowOffset = std::size_t(run.y) * std::size_t(width);
        const qint32 figure = figures.figure[r];
        if (figure < 0) {
            std::fill(outside.pixels.begin() + qsizetype(rowOffset) + run.x0,
                      outside.pixels.begin() + qsizetype(rowOffset) + run.x1 + 1, quint8(255));
        } else if (!touched[std::size_t(figure)] &&
                   std::any_of(near.begin() + qsizetype(rowOffset) + run.x0,
                               near.begin() + qsizetype(rowOffset) + run.x1 + 1,
                               [](quint8 f) { return f != 0; })) {
            touched[std::size_t(figure)] = 1;
        }
    }
    // The outline is the key's: pixels within two of the outside that it thinned stay thinned.
    const std::vector<quint8> outline = protectedZone(outside, kOutlineWidth);
    AlphaMask subject{std::vector<quint8>(liftedAlpha.pixels.size(), 0), width, figures.height};
    bool any = false;
    for (std::size_t r = 0; r < figures.runs.size(); ++r) {
        const Figures::Run& run = figures.runs[r];
        if (figures.figure[r] < 0 || !touched[std::size_t(figures.figure[r])]) {
            continue;
        }
        const uchar* row = plain.constScanLine(run.y);
        const std::size_t rowOffset = std::size_t(run.y) * std::size_t(width);
        for (int x = run.x0; x <= run.x1; ++x) {
            const uchar a = row[4 * x + 3];
            if (!run.solid || a == 255 || !outline[rowOffset + std::size_t(x)]) {
                subject.pixels[rowOffset + std::size_t(x)] = 255;
                any = true;
            }
        }
    }
    return any ? std::optional<AlphaMask>(std::move(subject)) : std::nullopt;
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

// The frame with only the masked pixels left.
std::optional<QImage> masked(const QImage& frame, const AlphaMask& mask) {
    std::optional<QImage> bitmap = workingBitmap(frame);
    if (!bitmap || !mask.sameSize(*bitmap)) {
        return std::nullopt;
    }
    for (int y = 0; y < bitmap->height(); ++y) {
        uchar* row = bitmap->scanLine(y);
        const quint8* m = mask.pixels.data() + std::size_t(y) * std::size_t(mask.width);
        for (int x = 0; x < bitmap->width(); ++x) {
            if (m[x] < kSolidAlpha) {
                clear(row + 4 * x);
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

    const std::optional<QImage>& firstLifted() {
        std::call_once(lifting, [this] {
            lifted = transparentFrameCG(*lift, first);
            first = QImage();  // only the lift is needed from here on
        });
        return lifted;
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
    const QImage& frame = frame_;
    // A frame that already has a good share of clear pixels is a cut-out: keying it again would only eat
    // into the figure.
    if (clearShare(frame) >= 0.08) {
        return dropFloatingFragments(frame, kFragmentRatio).value_or(frame);
    }
    const std::optional<PetBackdrop> backdrop =
        shared_->clipChoice ? shared_->clipChoice : detectBackdrop(frame);

    // The plain keys first: when the best of them is one clean figure without holes, a lift could only
    // confirm it.
    const PlainKeys plain = plainKeys(frame, backdrop);
    const std::optional<QImage> plainChoice = pickBetterMatting(plain.all());
    const std::optional<QImage> plainBitmap = plainChoice ? readableBitmap(*plainChoice) : std::nullopt;
    std::optional<Figures> figures;
    if (plainBitmap && plainBitmap->size() == frame.size()) {
        figures = findFigures(*plainBitmap);
        const MattingTerms terms = mattingTerms(plainBitmap);
        if (terms.usable && terms.spillTerm * terms.edgeTerm >= kCleanTerms &&
            figures->holes <= figures->solid / kHoleDivisor && singleFigure(*figures)) {
            // One figure with no hole at all is one solid region: there is no fragment to drop.
            if (figures->sizes.size() == 1 && figures->holes == 0) {
                return plainChoice;
            }
            return dropFloatingFragments(*plainChoice, kFragmentRatio).value_or(*plainChoice);
        }
    }

    // One lift serves as the protect mask of the keys, as a candidate and as the mask of the border cleanup.
    // A run of frames shares the lift of its first frame, which only picks the subject among the figures
    // that the plain key found in each frame: the mask then follows the frame's own motion, and the
    // outline stays the key's, so no edge pixel keeps the backdrop's tint.
    std::optional<QImage> lifted;
    std::optional<AlphaMask> protect;
    if (const std::optional<QImage>& shared = shared_->firstLifted()) {
        std::optional<AlphaMask> sharedAlpha = alphaPixels(*shared);
        if (sharedAlpha && plainBitmap && figures) {
            protect = sharedSubject(*plainBitmap, *figures, *sharedAlpha);
        } else if (isFirst_) {
            protect = std::move(sharedAlpha);
        }
        lifted = isFirst_ ? shared : protect ? masked(frame, *protect) : std::nullopt;
    }
    if (protect && !protect->sameSize(frame)) {
        protect.reset();
    }
    // The green key with the mask differs from the one without only in the pixels the lift vouches for, so
    // its green there is the subject's own (eyes, a scarf) and not backdrop spilling in: it is scored with
    // the spill of the key without the mask.
    std::optional<QImage> chosen;
    if (backdrop == PetBackdrop::green) {
        const std::optional<QImage> maskedGreen =
            protect ? greenScreenTransparent(frame, protect) : plain.green;
        chosen = pickBest({{&maskedGreen, &plain.green}, {&plain.green}, {&lifted}});
    } else if (backdrop == PetBackdrop::black) {
        const std::optional<QImage> maskedLuma = protect ? keyedTransparent(frame, protect) : plain.luma;
        chosen = pickBest({{&maskedLuma}, {&lifted}, {&plain.hard}});
    } else {
        const std::optional<QImage> maskedGreen =
            protect ? greenScreenTransparent(frame, protect) : plain.green;
        const std::optional<QImage> maskedLuma = protect ? keyedTransparent(frame, protect) : plain.luma;
        chosen = pickBest({{&maskedGreen, &plain.green}, {&maskedLuma}, {&lifted}});
    }
    if (!chosen) {
        return std::nullopt;
    }
    const QImage cleaned = dropBorderBackground(*chosen, protect).value_or(*chosen);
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
