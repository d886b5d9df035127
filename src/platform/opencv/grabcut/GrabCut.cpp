#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/PerceptualColour.h"
#include "platform/opencv/OpencvModule.h"

namespace orvik {

namespace {

// GrabCut's cost grows with the pixel count, and its colour models need no more detail than this.
constexpr int kWorkSide = 512;
constexpr int kKeyingWorkSide = 384;
// A flat backdrop's border flood already settles most pixels; a photo's rectangle settles far fewer.
constexpr int kFlatIterations = 2;
constexpr int kPhotoIterations = 4;
// Any fixed value: it only has to be the same every time.
constexpr std::uint64_t kSeed = 0x0a5b1c2d;
// The border ring that tells a flat backdrop, as wide as the keying's.
constexpr int kRing = 2;
// Channel distances: within kUniform of the ring's median a ring pixel counts as backdrop, and the border
// flood (sure background) stays within kFlood of it.
constexpr int kUniform = 24;
constexpr int kFlood = 20;
// A pixel is probably backdrop when it looks no further from the backdrop next to it than the backdrop's own
// grain takes it (kNearSpread times the distance that 99 % of the sure background stays within), kept
// between these two distances (ΔE): what an eye tells apart from the backdrop is the subject's to keep.
constexpr float kNearSpread = 2;
constexpr float kNearLeast = 3;
constexpr float kNearMost = 6;
constexpr float kFarChannel = 48;
// "Next to it": the sure background within an eighth of the picture's longer side.
constexpr int kLocalDivisor = 8;
// Sure background kept around the figure on a flat backdrop, for GrabCut's model of the backdrop.
constexpr int kMargin = 12;
constexpr double kMinShare = 0.01;
constexpr double kMaxShare = 0.90;
// Islands under this share of the largest one are specks of noise.
constexpr double kSpeckRatio = 0.02;
constexpr double kPhotoInset = 0.05;
constexpr int kMinSide = 8;
// A cast shadow: between 15 % and 85 % of the nearby ground's brightness, its chromaticity (each channel's
// share of the sum) within 0.05 of the ground's, on ground no darker than this per channel. Judged only
// where at least a tenth of the surroundings is known background.
constexpr float kShadowDepth[2] = {0.15F, 0.85F};
constexpr float kShadowChroma = 0.05F;
constexpr float kShadowDarkest = 24;
constexpr float kShadowGround = 0.1F;

using Colour = std::array<int, 3>;

int distance(const cv::Vec3b& px, const Colour& colour) {
    return std::max({std::abs(px[0] - colour[0]), std::abs(px[1] - colour[1]), std::abs(px[2] - colour[2])});
}

std::vector<cv::Vec3b> ringPixels(const cv::Mat& rgb) {
    std::vector<cv::Vec3b> ring;
    for (int y = 0; y < rgb.rows; ++y) {
        const auto* row = rgb.ptr<cv::Vec3b>(y);
        const bool wholeRow = y < kRing || y >= rgb.rows - kRing;
        for (int x = 0; x < rgb.cols; ++x) {
            if (wholeRow || x < kRing || x >= rgb.cols - kRing) {
                ring.push_back(row[x]);
            }
        }
    }
    return ring;
}

Colour medianColour(const std::vector<cv::Vec3b>& ring) {
    Colour median{};
    std::vector<int> channel(ring.size());
    for (int c = 0; c < 3; ++c) {
        std::transform(ring.begin(), ring.end(), channel.begin(), [c](const cv::Vec3b& px) { return px[c]; });
        const auto middle = channel.begin() + std::ptrdiff_t(channel.size() / 2);
        std::nth_element(channel.begin(), middle, channel.end());
        median[std::size_t(c)] = *middle;
    }
    return median;
}

bool mostlyUniform(const std::vector<cv::Vec3b>& ring, const Colour& median) {
    const auto near = std::count_if(ring.begin(), ring.end(),
                                    [&](const cv::Vec3b& px) { return distance(px, median) <= kUniform; });
    // 60 % or more, in whole numbers so that exactly 60 % decides.
    return 10 * std::size_t(near) >= 6 * ring.size();
}

// 255 where a four-way flood from the border through pixels within `tolerance` of `colour` arrives.
cv::Mat floodFromBorder(const cv::Mat& rgb, const Colour& colour, int tolerance) {
    cv::Mat reached(rgb.size(), CV_8U, cv::Scalar(0));
    std::vector<cv::Point> stack;
    auto visit = [&](int x, int y) {
        uchar& mark = reached.at<uchar>(y, x);
        if (mark == 0 && distance(rgb.at<cv::Vec3b>(y, x), colour) <= tolerance) {
            mark = 255;
            stack.emplace_back(x, y);
        }
    };
    for (int x = 0; x < rgb.cols; ++x) {
        visit(x, 0);
        visit(x, rgb.rows - 1);
    }
    for (int y = 0; y < rgb.rows; ++y) {
        visit(0, y);
        visit(rgb.cols - 1, y);
    }
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        if (p.x > 0) {
            visit(p.x - 1, p.y);
        }
        if (p.x + 1 < rgb.cols) {
            visit(p.x + 1, p.y);
        }
        if (p.y > 0) {
            visit(p.x, p.y - 1);
        }
        if (p.y + 1 < rgb.rows) {
            visit(p.x, p.y + 1);
        }
    }
    return reached;
}

// Background that the border cannot reach lies inside the subject (an eye, a patch the colour of the
// backdrop): it becomes subject.
void fillEnclosed(cv::Mat& subject) {
    cv::Mat padded;
    cv::copyMakeBorder(subject, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    cv::compare(padded(cv::Rect(1, 1, subject.cols, subject.rows)), 128, subject, cv::CMP_NE);
}

// Keeps the islands of at least `ratio` times the largest one's area.
void keepLargeIslands(cv::Mat& subject, double ratio) {
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(subject, labels, stats, centroids, 8, CV_32S);
    int largest = 0;
    for (int i = 1; i < count; ++i) {
        largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    }
    std::vector<uchar> keep(std::size_t(std::max(count, 1)), 0);
    for (int i = 1; i < count; ++i) {
        keep[std::size_t(i)] = stats.at<int>(i, cv::CC_STAT_AREA) >= ratio * largest ? 255 : 0;
    }
    for (int y = 0; y < subject.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        uchar* out = subject.ptr<uchar>(y);
        for (int x = 0; x < subject.cols; ++x) {
            out[x] = keep[std::size_t(label[x])];
        }
    }
}

cv::Mat runGrabCut(const cv::Mat& rgb, cv::Mat& mask, const cv::Rect& rect, int mode, int iterations) {
    cv::Mat backgroundModel;
    cv::Mat foregroundModel;
    // GrabCut starts its colour models from k-means on the thread's own generator.
    cv::theRNG() = cv::RNG(kSeed);
    cv::grabCut(rgb, mask, rect, backgroundModel, foregroundModel, iterations, mode);
    cv::Mat subject;
    cv::bitwise_and(mask, cv::Scalar(1), subject);  // GC_FGD and GC_PR_FGD are the odd labels
    cv::compare(subject, 0, subject, cv::CMP_NE);
    return subject;
}

PerceptualColour::Lab labOf(const cv::Vec3b& px) {
    return PerceptualColour::lab(px[0], px[1], px[2]);
}

// Whether `px` looks within `limit` (ΔE) of `colour`. A channel more than kFarChannel off counts as beyond
// the limit, unconverted: grain does not move a channel that far, though ΔE76 may weigh such a step lightly
// (49 levels of red on the default green backdrop is 4.7 ΔE, within kNearMost).
bool looksWithin(const cv::Vec3b& px, const cv::Vec3f& colour, float limit) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(float(px[c]) - colour[c]) > kFarChannel) {
            return false;
        }
    }
    return PerceptualColour::distance(labOf(px), PerceptualColour::lab(colour[0], colour[1], colour[2])) <=
           limit;
}

// The backdrop next to every pixel, as the mean colour of the sure background around it (the ring's colour
// where none is near), and the distance from it within which the backdrop's own grain keeps a pixel.
struct LocalBackdrop {
    cv::Mat colour;  // CV_32FC3
    float near = kNearLeast;
};

LocalBackdrop localBackdrop(const cv::Mat& rgb, const cv::Mat& sure, const Colour& ring) {
    cv::Mat weight;
    sure.convertTo(weight, CV_32F, 1.0 / 255);
    cv::Mat colour;
    rgb.convertTo(colour, CV_32FC3);
    std::vector<cv::Mat> channels;
    cv::split(colour, channels);
    const int side = std::max(3, (std::max(rgb.cols, rgb.rows) / kLocalDivisor) | 1);
    cv::Mat count;
    cv::blur(weight, count, {side, side}, {-1, -1}, cv::BORDER_REPLICATE);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        cv::blur(channels[c].mul(weight), channels[c], {side, side}, {-1, -1}, cv::BORDER_REPLICATE);
        cv::Mat mean;
        cv::divide(channels[c], count, mean);
        mean.copyTo(channels[c], count > 1e-3);
        channels[c].setTo(float(ring[c]), count <= 1e-3);
    }
    LocalBackdrop local;
    cv::merge(channels, local.colour);
    // The 99th percentile of the sure background's distances, in steps of a quarter.
    constexpr int kBins = 256;
    std::array<std::int64_t, kBins> histogram{};
    std::int64_t total = 0;
    // Every other pixel in both directions is enough to read a spread.
    for (int y = 0; y < rgb.rows; y += 2) {
        const auto* px = rgb.ptr<cv::Vec3b>(y);
        const auto* around = local.colour.ptr<cv::Vec3f>(y);
        const uchar* isSure = sure.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; x += 2) {
            if (isSure[x] != 0) {
                const float d = PerceptualColour::distance(
                    labOf(px[x]), PerceptualColour::lab(around[x][0], around[x][1], around[x][2]));
                ++histogram[std::size_t(std::min(kBins - 1, int(4 * d)))];
                ++total;
            }
        }
    }
    std::int64_t seen = 0;
    int bin = 0;
    while (bin < kBins - 1 && (seen += histogram[std::size_t(bin)]) < total * 99 / 100) {
        ++bin;
    }
    local.near = std::clamp(kNearSpread * float(bin + 1) / 4, kNearLeast, kNearMost);
    return local;
}

std::optional<cv::Mat> flatBackdropSubject(const cv::Mat& rgb, const Colour& backdrop, float& near) {
    const cv::Mat sure = floodFromBorder(rgb, backdrop, kFlood);
    const LocalBackdrop local = localBackdrop(rgb, sure, backdrop);
    near = local.near;
    cv::Mat mask(rgb.size(), CV_8U, cv::Scalar(cv::GC_PR_FGD));
    int candidates = 0;
    for (int y = 0; y < rgb.rows; ++y) {
        const auto* px = rgb.ptr<cv::Vec3b>(y);
        const auto* around = local.colour.ptr<cv::Vec3f>(y);
        const uchar* isSure = sure.ptr<uchar>(y);
        uchar* label = mask.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            if (isSure[x] != 0) {
                label[x] = cv::GC_BGD;
            } else if (looksWithin(px[x], around[x], local.near)) {
                label[x] = cv::GC_PR_BGD;
            } else {
                ++candidates;
            }
        }
    }
    // Backdrop alone, or too little off it for GrabCut's colour model.
    if (candidates < kMinShare * rgb.total()) {
        return std::nullopt;
    }
    // Sure background far from the figure tells GrabCut nothing that a margin of it does not, and GrabCut's
    // cost grows with every pixel it is given.
    cv::Mat unsure;
    cv::compare(mask, cv::GC_BGD, unsure, cv::CMP_NE);
    const cv::Rect all(0, 0, rgb.cols, rgb.rows);
    const cv::Rect box = cv::boundingRect(unsure);
    const cv::Rect around =
        cv::Rect(box.x - kMargin, box.y - kMargin, box.width + 2 * kMargin, box.height + 2 * kMargin) & all;
    cv::Mat subject(rgb.size(), CV_8U, cv::Scalar(0));
    cv::Mat aroundMask = mask(around).clone();
    runGrabCut(rgb(around), aroundMask, cv::Rect(), cv::GC_INIT_WITH_MASK, kFlatIterations)
        .copyTo(subject(around));
    fillEnclosed(subject);
    keepLargeIslands(subject, kSpeckRatio);
    return subject;
}

// Foreground that is the ground around it in shade: darker than the background nearby by a shadow's
// measure, its chromaticity the same. Only stretches of it that meet the background count, so a dark patch
// inside the subject that happens to match the floor stays.
cv::Mat castShadow(const cv::Mat& rgb, const cv::Mat& subject) {
    cv::Mat background;
    cv::compare(subject, 0, background, cv::CMP_EQ);
    cv::Mat weight;
    background.convertTo(weight, CV_32F, 1.0 / 255);
    cv::Mat colour;
    rgb.convertTo(colour, CV_32FC3);
    cv::Mat weighted;
    std::vector<cv::Mat> channels;
    cv::split(colour, channels);
    for (cv::Mat& channel : channels) {
        channel = channel.mul(weight);
    }
    cv::merge(channels, weighted);
    // The ground within a quarter of the picture's longer side stands for "nearby": a shadow can be wide.
    const int side = std::max(3, (std::max(rgb.cols, rgb.rows) / 4) | 1);
    cv::Mat sum;
    cv::Mat count;
    cv::blur(weighted, sum, {side, side}, {-1, -1}, cv::BORDER_REPLICATE);
    cv::blur(weight, count, {side, side}, {-1, -1}, cv::BORDER_REPLICATE);

    cv::Mat shadow(rgb.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < rgb.rows; ++y) {
        const auto* px = rgb.ptr<cv::Vec3b>(y);
        const auto* around = sum.ptr<cv::Vec3f>(y);
        const float* share = count.ptr<float>(y);
        const uchar* inSubject = subject.ptr<uchar>(y);
        uchar* out = shadow.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            if (inSubject[x] == 0 || share[x] < kShadowGround) {
                continue;
            }
            const cv::Vec3f ground = around[x] / share[x];
            const float groundSum = ground[0] + ground[1] + ground[2];
            const float ownSum = float(px[x][0]) + float(px[x][1]) + float(px[x][2]);
            if (groundSum < 3 * kShadowDarkest || ownSum < 1) {
                continue;
            }
            const float ratio = ownSum / groundSum;
            if (ratio < kShadowDepth[0] || ratio > kShadowDepth[1]) {
                continue;
            }
            float drift = 0;
            for (int c = 0; c < 3; ++c) {
                drift = std::max(drift, std::abs(float(px[x][c]) / ownSum - ground[c] / groundSum));
            }
            out[x] = drift <= kShadowChroma ? 255 : 0;
        }
    }
    // Keep the stretches of shade that touch the background.
    cv::Mat touching;
    cv::dilate(background, touching, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::Mat labels;
    const int count8 = cv::connectedComponents(shadow, labels, 8, CV_32S);
    std::vector<uchar> meets(std::size_t(std::max(count8, 1)), 0);
    for (int y = 0; y < rgb.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        const uchar* near = touching.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            if (label[x] > 0 && near[x] != 0) {
                meets[std::size_t(label[x])] = 255;
            }
        }
    }
    for (int y = 0; y < rgb.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        uchar* out = shadow.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            out[x] = meets[std::size_t(label[x])];
        }
    }
    return shadow;
}

std::optional<cv::Mat> photoSubject(const cv::Mat& rgb) {
    const int dx = std::max(1, int(std::lround(kPhotoInset * rgb.cols)));
    const int dy = std::max(1, int(std::lround(kPhotoInset * rgb.rows)));
    const cv::Rect inside(dx, dy, rgb.cols - 2 * dx, rgb.rows - 2 * dy);
    if (inside.width < 2 || inside.height < 2) {
        return std::nullopt;
    }
    cv::Mat mask(rgb.size(), CV_8U, cv::Scalar(cv::GC_BGD));
    cv::Mat subject = runGrabCut(rgb, mask, inside, cv::GC_INIT_WITH_RECT, kPhotoIterations);
    // A cast shadow differs from the lit ground as much as the subject does, so GrabCut takes it in; told
    // that it is background, GrabCut draws the line again with that known.
    const cv::Mat shadow = castShadow(rgb, subject);
    if (cv::countNonZero(shadow) > 0) {
        mask.setTo(cv::GC_BGD, shadow);
        subject = runGrabCut(rgb, mask, cv::Rect(), cv::GC_INIT_WITH_MASK, kPhotoIterations);
    }
    // Threads of background that match the subject's colours (seams, cables, a floor's joints) would tie
    // pieces of the room to it.
    cv::morphologyEx(subject, subject, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5}));
    keepLargeIslands(subject, 1.0);
    fillEnclosed(subject);
    return subject;
}

// The mask scaled back from the reduced copy blurs the outline over a few pixels. On a flat backdrop the
// picture itself says better how much of each pixel there is backdrop: all of it within `near` of its
// colour, none from three times that on.
void sharpenOutline(cv::Mat& alpha, const cv::Mat& rgba, const Colour& backdrop, float near) {
    const PerceptualColour::Lab ground = PerceptualColour::lab(backdrop[0], backdrop[1], backdrop[2]);
    for (int y = 0; y < alpha.rows; ++y) {
        uchar* a = alpha.ptr<uchar>(y);
        const auto* px = rgba.ptr<cv::Vec4b>(y);
        for (int x = 0; x < alpha.cols; ++x) {
            if (a[x] == 0 || a[x] == 255) {
                continue;
            }
            const float d =
                PerceptualColour::distance(PerceptualColour::lab(px[x][0], px[x][1], px[x][2]), ground);
            a[x] = uchar(std::lround(255 * std::clamp((d - near) / (2 * near), 0.0F, 1.0F)));
        }
    }
}

// The picture's pixels kept where the alpha of `subject` says, cleared to transparent black elsewhere.
QImage applyAlpha(const QImage& premultiplied, const cv::Mat& alpha) {
    QImage out = premultiplied;
    const int width = out.width();
    for (int y = 0; y < out.height(); ++y) {
        uchar* px = out.scanLine(y);
        const uchar* a = alpha.ptr<uchar>(y);
        for (int x = 0; x < width; ++x, px += 4) {
            if (a[x] == 255) {
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                px[c] = uchar((px[c] * a[x] + 127) / 255);
            }
        }
    }
    return out;
}

// A picture as premultiplied RGBA and how much of each of its pixels is subject, both of its size.
struct Cut {
    QImage bitmap;
    QImage alpha;  // Format_Alpha8
};

std::optional<Cut> cutOut(const QImage& image, bool cropped,
                          const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) {
    if (image.width() < kMinSide || image.height() < kMinSide) {
        return std::nullopt;
    }
    // Premultiplied colour is the picture over black, so a transparent surround reads as a black backdrop.
    Cut cut{image.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
            QImage(image.size(), QImage::Format_Alpha8)};
    if (cut.bitmap.isNull() || cut.bitmap.constBits() == nullptr || cut.alpha.isNull()) {
        return std::nullopt;
    }
    cut.bitmap.setDevicePixelRatio(1);
    // Only read: a frame that already is premultiplied is not copied for it.
    const cv::Mat rgba(cut.bitmap.height(), cut.bitmap.width(), CV_8UC4,
                       const_cast<uchar*>(cut.bitmap.constBits()), std::size_t(cut.bitmap.bytesPerLine()));
    // Reduced first and then stripped of its alpha: each channel is averaged on its own, so this is the
    // picture the other order gives, without a full-size copy.
    const double scale = std::min(1.0, double(kWorkSide) / std::max(rgba.cols, rgba.rows));
    cv::Mat work;
    if (scale < 1.0) {
        const cv::Size size(std::max(1, int(std::lround(rgba.cols * scale))),
                            std::max(1, int(std::lround(rgba.rows * scale))));
        cv::Mat reduced;
        cv::resize(rgba, reduced, size, 0, 0, cv::INTER_AREA);
        cv::cvtColor(reduced, work, cv::COLOR_RGBA2RGB);
    } else {
        cv::cvtColor(rgba, work, cv::COLOR_RGBA2RGB);
    }
    const std::vector<cv::Vec3b> ring = ringPixels(work);
    const Colour backdrop = medianColour(ring);
    const bool keying = onKeyingBackdrop && onKeyingBackdrop(image);
    const bool flat = keying || mostlyUniform(ring, backdrop);
    float near = kNearLeast;
    // A whole frame on the keying backdrop is what the bake cuts out again by its colour: the lift only
    // has to say roughly where the figure is. A cropped lift (an avatar, a sprite) is the picture itself.
    if (keying && !cropped && std::max(work.cols, work.rows) > kKeyingWorkSide) {
        const double less = double(kKeyingWorkSide) / std::max(work.cols, work.rows);
        cv::resize(work, work,
                   cv::Size(std::max(1, int(std::lround(work.cols * less))),
                            std::max(1, int(std::lround(work.rows * less)))),
                   0, 0, cv::INTER_AREA);
    }
    const std::optional<cv::Mat> subject =
        flat ? flatBackdropSubject(work, backdrop, near) : photoSubject(work);
    if (!subject) {
        return std::nullopt;
    }
    const double share = double(cv::countNonZero(*subject)) / double(subject->total());
    if (share < kMinShare || share > kMaxShare) {
        return std::nullopt;
    }
    // Written straight into the picture's alpha: the Mat keeps the buffer it is given at that size and type.
    cv::Mat alpha(cut.alpha.height(), cut.alpha.width(), CV_8U, cut.alpha.bits(),
                  std::size_t(cut.alpha.bytesPerLine()));
    if (subject->size() == rgba.size()) {
        subject->copyTo(alpha);
    } else {
        cv::resize(*subject, alpha, rgba.size(), 0, 0, cv::INTER_LINEAR);
        if (flat) {
            sharpenOutline(alpha, rgba, backdrop, near);
        }
    }
    return cut;
}

cv::Mat matOf(QImage& alpha) {
    return cv::Mat(alpha.height(), alpha.width(), CV_8U, alpha.bits(), std::size_t(alpha.bytesPerLine()));
}

std::optional<QImage> liftSubject(const QImage& image, bool cropped,
                                  const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) {
    try {
        std::optional<Cut> cut = cutOut(image, cropped, onKeyingBackdrop);
        if (!cut) {
            return std::nullopt;
        }
        const cv::Mat alpha = matOf(cut->alpha);
        const QImage lifted = applyAlpha(cut->bitmap, alpha);
        if (!cropped) {
            return lifted;
        }
        const cv::Rect box = cv::boundingRect(alpha);
        if (box.empty()) {
            return std::nullopt;
        }
        return lifted.copy(box.x, box.y, box.width, box.height);
    } catch (const std::exception&) {
        // cv::Exception and failed allocations alike: no subject.
        return std::nullopt;
    }
}

// The alpha of the uncropped lift without the lifted picture: the picture's own alpha scaled as applyAlpha
// scales it, which leaves an opaque picture's pixels the cut's alpha.
std::optional<QImage> subjectAlpha(const QImage& image,
                                   const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) {
    try {
        std::optional<Cut> cut = cutOut(image, false, onKeyingBackdrop);
        if (!cut) {
            return std::nullopt;
        }
        const int width = cut->alpha.width();
        for (int y = 0; y < cut->alpha.height(); ++y) {
            const uchar* px = cut->bitmap.constScanLine(y);
            uchar* a = cut->alpha.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int own = px[4 * x + 3];
                if (own != 255) {
                    a[x] = uchar((own * a[x] + 127) / 255);
                }
            }
        }
        return std::move(cut->alpha);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

class GrabCutModule final : public OpencvModule {
public:
    GrabCutModule() {
        // Callers lift many frames at once on their own threads; OpenCV's own workers would only wait for
        // work there, spinning. Nothing else in the program uses OpenCV.
        cv::setNumThreads(0);
    }

    std::optional<QImage> lift(const QImage& image, bool cropped,
                               const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) const override {
        return liftSubject(image, cropped, onKeyingBackdrop);
    }

    std::optional<QImage> subjectAlpha(
        const QImage& image, const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) const override {
        return orvik::subjectAlpha(image, onKeyingBackdrop);
    }
};

}  // namespace

}  // namespace orvik

// The module's only exported symbol (OpencvModule::kEntry).
extern "C" Q_DECL_EXPORT const orvik::OpencvModule* orvik_opencv_module(int version) {
    static const orvik::GrabCutModule module;
    return version == orvik::OpencvModule::kVersion ? &module : nullptr;
}
