#include "generation/PetImageMaker.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "generation/DisjointSets.h"
#include "generation/SquareZone.h"
#include "platform/opencv/GrabCutSubjectLift.h"

namespace orvik::PetImageMaker {

namespace {

bool isSolid(quint8 alpha) {
    return alpha >= kSolidAlpha;
}

}  // namespace

std::optional<QImage> workingBitmap(const QImage& image) {
    if (image.width() < 1 || image.height() < 1) {
        return std::nullopt;
    }
    QImage bitmap = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    bitmap.setDevicePixelRatio(1);
    // bits() detaches from the input, so the caller may write; it is null when that copy cannot be had.
    if (bitmap.isNull() || bitmap.bits() == nullptr) {
        return std::nullopt;
    }
    return bitmap;
}

std::optional<AlphaMask> alphaPixels(const QImage& image) {
    if (image.width() < 1 || image.height() < 1) {
        return std::nullopt;
    }
    // The keying's own images carry their alpha in every fourth byte: read it where it lies.
    if (image.format() == QImage::Format_RGBA8888_Premultiplied ||
        image.format() == QImage::Format_RGBA8888) {
        AlphaMask mask{std::vector<quint8>(std::size_t(image.width()) * std::size_t(image.height())),
                       image.width(), image.height()};
        const int width = image.width();
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            quint8* out = mask.pixels.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                out[x] = row[4 * x + 3];
            }
        }
        return mask;
    }
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    if (alpha.isNull()) {
        return std::nullopt;
    }
    AlphaMask mask;
    mask.width = alpha.width();
    mask.height = alpha.height();
    mask.pixels.resize(std::size_t(mask.width) * std::size_t(mask.height));
    for (int y = 0; y < mask.height; ++y) {
        std::memcpy(mask.pixels.data() + std::size_t(y) * std::size_t(mask.width), alpha.constScanLine(y),
                    std::size_t(mask.width));
    }
    return mask;
}

std::unique_ptr<SubjectLift> makeSubjectLift() {
    return std::make_unique<GrabCutSubjectLift>(
        [](const QImage& image) { return detectBackdrop(image).has_value(); });
}

std::optional<QImage> liftSubject(const SubjectLift& lift, const QImage& image, bool cropped) {
    if (image.width() < 1 || image.height() < 1) {
        return std::nullopt;
    }
    std::optional<QImage> subject = lift.lift(image, cropped);
    if (!subject || subject->isNull()) {
        return std::nullopt;
    }
    return subject;
}

std::optional<QImage> transparentFrameCG(const SubjectLift& lift, const QImage& frame) {
    std::optional<QImage> subject = liftSubject(lift, frame, false);
    if (!subject) {
        return std::nullopt;
    }
    // Drawn over a cleared bitmap of the frame's size, so the result has that size whatever the back-end
    // gave.
    QImage result(frame.size(), QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) {
        return std::nullopt;
    }
    result.fill(Qt::transparent);
    subject->setDevicePixelRatio(1);
    QPainter painter(&result);
    painter.drawImage(0, 0, *subject);
    painter.end();
    return result;
}

int protectRadius(int width, int height) {
    return std::max(std::min(width, height), 256) / 128;
}

std::vector<quint8> protectedZone(const AlphaMask& mask, int radius) {
    const std::size_t n = std::size_t(mask.width) * std::size_t(mask.height);
    std::vector<quint8> zone(n, 0);
    if (n == 0 || mask.pixels.size() != n) {
        return zone;
    }
    squareZone(
        mask.width, mask.height, radius, [&](std::size_t i) { return isSolid(mask.pixels[i]); }, zone.data());
    return zone;
}

std::vector<quint8> reachedFromBorder(const std::vector<quint8>& passable, int width, int height) {
    std::vector<quint8> reached(passable.size(), 0);
    if (width < 1 || height < 1 || passable.size() != std::size_t(width) * std::size_t(height)) {
        return reached;
    }
    auto open = [&](int x, int y) {
        const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
        return passable[i] && !reached[i];
    };
    // A fill by spans: each seed fills its whole run along the row, then seeds every run beside it in the
    // rows above and below, so the stack holds runs, not pixels.
    std::vector<std::pair<int, int>> seeds;
    for (int x = 0; x < width; ++x) {
        seeds.emplace_back(x, 0);
        seeds.emplace_back(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        seeds.emplace_back(0, y);
        seeds.emplace_back(width - 1, y);
    }
    while (!seeds.empty()) {
        const auto [x, y] = seeds.back();
        seeds.pop_back();
        if (!open(x, y)) {
            continue;
        }
        int left = x;
        while (left > 0 && open(left - 1, y)) {
            --left;
        }
        int right = x;
        while (right + 1 < width && open(right + 1, y)) {
            ++right;
        }
        quint8* row = reached.data() + std::size_t(y) * std::size_t(width);
        std::fill(row + left, row + right + 1, quint8(1));
        for (const int beside : {y - 1, y + 1}) {
            if (beside < 0 || beside >= height) {
                continue;
            }
            for (int i = left; i <= right; ++i) {
                if (open(i, beside) && (i == left || !open(i - 1, beside))) {
                    seeds.emplace_back(i, beside);
                }
            }
        }
    }
    return reached;
}

QRect solidBounds(const AlphaMask& mask, int margin, int least) {
    int left = mask.width;
    int right = -1;
    int top = mask.height;
    int bottom = -1;
    for (int y = 0; y < mask.height; ++y) {
        const quint8* row = mask.pixels.data() + std::size_t(y) * std::size_t(mask.width);
        int first = 0;
        while (first < mask.width && row[first] < least) {
            ++first;
        }
        if (first == mask.width) {
            continue;
        }
        int last = mask.width - 1;
        while (row[last] < least) {
            --last;
        }
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin) &
           QRect(0, 0, mask.width, mask.height);
}

AlphaMask cropped(const AlphaMask& mask, const QRect& box) {
    AlphaMask part{std::vector<quint8>(std::size_t(box.width()) * std::size_t(box.height()), 0), box.width(),
                   box.height()};
    for (int y = 0; y < box.height(); ++y) {
        std::memcpy(part.pixels.data() + std::size_t(y) * std::size_t(box.width()),
                    mask.pixels.data() + std::size_t(box.top() + y) * std::size_t(mask.width) + box.left(),
                    std::size_t(box.width()));
    }
    return part;
}

bool clearBorderBackground(QImage& bitmap, const std::optional<AlphaMask>& protect) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    if (width < 1 || height < 1 || !protect || !protect->sameSize(bitmap) ||
        bitmap.format() != QImage::Format_RGBA8888_Premultiplied) {
        return false;
    }
    const qsizetype n = qsizetype(width) * height;
    // Background is what a four-way fill reaches from the border without entering the zone; colour plays no
    // part, so the fill also crosses pixels the key already made transparent. Outside the box around the
    // zone a straight line leads from every pixel to the border, so the fill only has to run inside it,
    // from the box's edge.
    const int radius = protectRadius(width, height);
    const QRect box = solidBounds(*protect, radius);
    std::vector<quint8> inBox;
    if (!box.isEmpty()) {
        inBox = protectedZone(cropped(*protect, box), radius);
        for (quint8& flag : inBox) {
            flag = !flag;
        }
        inBox = reachedFromBorder(inBox, box.width(), box.height());
    }
    // Counted first: clearing almost everything means the mask missed the subject, and the uncleaned
    // cut-out is the better guess.
    auto forEachBackground = [&](auto&& visit) {
        for (int y = 0; y < height; ++y) {
            const uchar* row = bitmap.constScanLine(y);
            const bool rowInBox = y >= box.top() && y <= box.bottom();
            const quint8* boxRow =
                rowInBox ? inBox.data() + std::size_t(y - box.top()) * std::size_t(box.width()) : nullptr;
            for (int x = 0; x < width; ++x) {
                if (row[4 * x + 3] != 0 &&
                    (!rowInBox || x < box.left() || x > box.right() || boxRow[x - box.left()] != 0)) {
                    visit(y, x);
                }
            }
        }
    };
    qsizetype cleared = 0;
    forEachBackground([&](int, int) { ++cleared; });
    if (cleared == 0 || cleared >= n * 92 / 100 || bitmap.bits() == nullptr) {
        return false;
    }
    forEachBackground([&](int y, int x) { std::memset(bitmap.scanLine(y) + 4 * x, 0, 4); });
    return true;
}

std::optional<QImage> dropBorderBackground(const QImage& image, const std::optional<AlphaMask>& protect) {
    if (image.width() < 1 || image.height() < 1 || !protect || !protect->sameSize(image)) {
        return std::nullopt;
    }
    std::optional<QImage> bitmap = workingBitmap(image);
    if (!bitmap || !clearBorderBackground(*bitmap, protect)) {
        return std::nullopt;
    }
    return bitmap;
}

namespace {

// Pixels next to each other along a row, from `left` to `right`.
struct Run {
    int y;
    int left;
    int right;
};

// Faint pixels with no more than this many empty pixels between them, along a row, a column or a diagonal,
// lie together: the fringe of a part that compression broke up (a strand's tip, a veil's edge, the trail of a
// hand swung fast) stays with the part.
constexpr int kFaintGap = 3;

// The stretches of a frame's pixels of any alpha, each running on across gaps of up to kFaintGap empty
// pixels, joined into groups of stretches that come as near each other in the rows below. Filled row by row
// beside the islands' runs, so that the frame is read once.
class FaintGroups {
public:
    explicit FaintGroups(int height) : rowFirst_(std::size_t(height) + 1, 0) {}

    // Row y's stretches, found in its alpha bytes, `step` apart.
    void addRow(int y, const uchar* alpha, int step, int width) {
        rowFirst_[std::size_t(y)] = spans_.size();
        std::array<std::size_t, kFaintGap + 1> above{};  // per row above, its first stretch still in reach
        for (int back = 1; back <= kFaintGap + 1 && back <= y; ++back) {
            above[std::size_t(back - 1)] = rowFirst_[std::size_t(y - back)];
        }
        for (int x = 0; x < width;) {
            if (alpha[std::size_t(x) * step] == 0) {
                ++x;
                continue;
            }
            Run span{y, x, x};
            qsizetype count = 0;
            for (int at = x, gap = 0; at < width && gap <= kFaintGap; ++at) {
                if (alpha[std::size_t(at) * step] != 0) {
                    span.right = at;
                    ++count;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            const auto index = qint32(spans_.size());
            spans_.push_back(span);
            sets_.make();
            pixels_.push_back(count);
            // Stretches of a row above are in column order, as this row's are: one that ends out of reach of
            // this stretch is out of reach of the ones after it too.
            for (int back = 1; back <= kFaintGap + 1 && back <= y; ++back) {
                const std::size_t end = rowFirst_[std::size_t(y - back + 1)];
                std::size_t& k = above[std::size_t(back - 1)];
                while (k < end && spans_[k].right + kFaintGap + 1 < span.left) {
                    ++k;
                }
                for (std::size_t j = k; j < end && spans_[j].left <= span.right + kFaintGap + 1; ++j) {
                    sets_.join(qint32(j), index);
                }
            }
            x = span.right + 1;
        }
        rowFirst_[std::size_t(y) + 1] = spans_.size();
    }

    // The stretches of the groups with fewer than `least` pixels of any alpha. An island that stays has that
    // many, so a group that holds one stays whole.
    void addSpecks(double least, std::vector<Run>& out) {
        std::vector<qsizetype> sizes(spans_.size(), 0);
        for (std::size_t k = 0; k < spans_.size(); ++k) {
            sizes[std::size_t(sets_.find(qint32(k)))] += pixels_[k];
        }
        for (std::size_t k = 0; k < spans_.size(); ++k) {
            if (double(sizes[std::size_t(sets_.find(qint32(k)))]) < least) {
                out.push_back(spans_[k]);
            }
        }
    }

private:
    std::vector<Run> spans_;
    DisjointSets sets_;
    std::vector<qsizetype> pixels_;  // a stretch's pixels of some alpha, its gaps left out
    std::vector<std::size_t> rowFirst_;
};

// The runs to clear: those of pixels of alpha `least` or more that belong to islands smaller than `minRatio`
// times the largest (islands join along rows and columns, not diagonally), and with `faint` cleared the
// stretches of faint specks; none for an image whose alpha cannot be read. Islands are found from runs, each
// joined to the runs it touches in the row above.
std::optional<std::vector<Run>> fragmentRuns(const QImage& image, double minRatio, int least,
                                             FaintSpecks faint) {
    std::optional<AlphaMask> converted;
    const bool inPlace =
        image.format() == QImage::Format_RGBA8888_Premultiplied || image.format() == QImage::Format_RGBA8888;
    if (!inPlace) {
        converted = alphaPixels(image);
        if (!converted || !converted->sameSize(image)) {
            return std::nullopt;
        }
    }
    // Row y's alpha bytes, `step` apart.
    const int step = inPlace ? 4 : 1;
    auto alphaRow = [&](int y) {
        return inPlace ? image.constScanLine(y) + 3
                       : converted->pixels.data() + std::size_t(y) * std::size_t(image.width());
    };
    std::vector<Run> runs;
    DisjointSets sets;
    std::optional<FaintGroups> groups;
    if (faint == FaintSpecks::cleared) {
        groups.emplace(image.height());
    }
    const int width = image.width();
    std::size_t above = 0;  // the first run of the row above
    for (int y = 0; y < image.height(); ++y) {
        const uchar* alpha = alphaRow(y);
        const std::size_t rowStart = runs.size();
        for (int x = 0; x < width;) {
            if (alpha[std::size_t(x) * step] < least) {
                ++x;
                continue;
            }
            Run run{y, x, x};
            while (run.right + 1 < width && alpha[std::size_t(run.right + 1) * step] >= least) {
                ++run.right;
            }
            const auto index = qint32(runs.size());
            runs.push_back(run);
            sets.make();
            // Runs of the row above that share a column with this one. Both rows are in column order: a run
            // above that ends before this one starts touches none of the runs after it either.
            while (above < rowStart && runs[above].right < run.left) {
                ++above;
            }
            for (std::size_t k = above; k < rowStart && runs[k].left <= run.right; ++k) {
                sets.join(qint32(k), index);
            }
            x = run.right + 1;
        }
        above = rowStart;
        if (groups) {
            groups->addRow(y, alpha, step, width);
        }
    }
    std::vector<qsizetype> sizes(runs.size(), 0);
    qsizetype islands = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const auto island = std::size_t(sets.find(qint32(k)));
        islands += island == k;
        sizes[island] += runs[k].right - runs[k].left + 1;
    }
    std::vector<Run> fragments;
    if (islands == 0) {
        return fragments;  // nothing to measure a speck by
    }
    const double threshold = minRatio * double(*std::max_element(sizes.begin(), sizes.end()));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (double(sizes[std::size_t(sets.find(qint32(k)))]) < threshold) {
            fragments.push_back(runs[k]);
        }
    }
    if (groups) {
        groups->addSpecks(threshold, fragments);
    }
    return fragments;
}

void clearRuns(QImage& bitmap, const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        std::memset(bitmap.scanLine(run.y) + 4 * run.left, 0, std::size_t(run.right - run.left + 1) * 4);
    }
}

}  // namespace

std::optional<QImage> dropFloatingFragments(const QImage& image, double minRatio, int joinAlpha,
                                            FaintSpecks faint) {
    if (image.width() < 1 || image.height() < 1) {
        return std::nullopt;
    }
    const std::optional<std::vector<Run>> fragments = fragmentRuns(image, minRatio, joinAlpha, faint);
    if (!fragments) {
        return std::nullopt;
    }
    if (fragments->empty()) {
        return image;
    }
    std::optional<QImage> bitmap = workingBitmap(image);
    if (!bitmap) {
        return std::nullopt;
    }
    clearRuns(*bitmap, *fragments);
    return bitmap;
}

bool clearFloatingFragments(QImage& bitmap, double minRatio, int joinAlpha, FaintSpecks faint) {
    if (bitmap.format() != QImage::Format_RGBA8888_Premultiplied || bitmap.width() < 1 ||
        bitmap.height() < 1) {
        return false;
    }
    const std::optional<std::vector<Run>> fragments = fragmentRuns(bitmap, minRatio, joinAlpha, faint);
    if (!fragments || fragments->empty() || bitmap.bits() == nullptr) {
        return false;
    }
    clearRuns(bitmap, *fragments);
    return true;
}

}  // namespace orvik::PetImageMaker
