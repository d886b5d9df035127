/*
 * Measures a clip from evenly spaced stills and turns the numbers into a pass or a list of issues
 * with correction sentences. metrics shrinks the stills to small squares and compares their bytes,
 * gate holds the results against the limits for the frame set, and withCorrections appends the
 * fixes to the prompt. pairDataURL samples the clip anew and picks a still by worstIndex, so it
 * needs the sample count that metrics was given.
 */
#include "generation/PetActionQC.h"

#include <QBuffer>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "cloud/CloudConfig.h"
#include "platform/Json.h"
#include "platform/PngWriter.h"
#include "platform/ffmpeg/VideoFrameReader.h"

namespace orvik::PetActionQC {

namespace {

constexpr int kRing = 4;
// The square less its inside: 48 × 48 − 40 × 40 = 704 pixels.
constexpr int kRingPixels = kSampleSide * kSampleSide - (kSampleSide - 2 * kRing) * (kSampleSide - 2 * kRing);
// The keying counts a pixel this dark as black backdrop.
constexpr double kDarkLuminance = 24;

// A view, not a copy: the image must outlive it. A 48-pixel row is 192 bytes with no padding, so a
// sample reads as one run of pixels.
std::span<const uchar> bytesOf(const QImage& image) {
    return {image.constBits(), size_t(image.sizeInBytes())};
}

// The sample stretched over the whole square, as the measures expect it.
QImage square(const QImage& frame) {
    QImage out(kSampleSide, kSampleSide, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) {
        return out;
    }
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The aspect ratio is given up so that no transparent bars are left, which would count as
    // black backdrop in the ring.
    painter.drawImage(QRect(0, 0, kSampleSide, kSampleSide), frame);
    return out;
}

// Backdrop in the ring: chroma green by the gate's own test, or as dark as the black backdrop's keying takes.
bool isBackdrop(int r, int g, int b) {
    // Whole-number arithmetic: with red and blue at 100, green must be above 135. Below 91 it
    // doesn't count, whatever the other two are.
    const bool green = g >= 91 && g > r * 135 / 100 && g > b * 135 / 100;
    return green || 0.299 * r + 0.587 * g + 0.114 * b <= kDarkLuminance;
}

double ringPurity(const QImage& sample) {
    int backdrop = 0;
    for (int y = 0; y < kSampleSide; ++y) {
        const uchar* row = sample.constScanLine(y);
        for (int x = 0; x < kSampleSide; ++x) {
            const bool ring = y < kRing || y >= kSampleSide - kRing || x < kRing || x >= kSampleSide - kRing;
            if (ring && isBackdrop(row[4 * x], row[4 * x + 1], row[4 * x + 2])) {
                ++backdrop;
            }
        }
    }
    // 578 of the 704 pixels give 0.821 and meet the limit of 0.82; 577 give 0.8196 and don't.
    return double(backdrop) / kRingPixels;
}

bool isSubtle(const QString& frameSet) {
    const QString name = frameSet.toLower();
    return std::any_of(subtle.begin(), subtle.end(),
                       [&](const QString& word) { return name.contains(word); });
}

QString hundredths(double value) {
    return QString::asprintf("%.2f", value * 100);
}

}  // namespace

QList<QImage> frames(const QString& videoPath, int count, int side) {
    VideoFrameReader reader(videoPath);
    const double d = reader.duration();
    // Written as a negation so that a NaN duration is turned away too.
    if (!(d > 0) || count <= 0) {
        return {};
    }
    QList<double> times;
    for (int i = 0; i < count; ++i) {
        // Five stills of a 10 s clip fall at 0, 2.4975, 4.995, 7.4925 and 9.99 s, just short of
        // the end. The max keeps a count of 1 from dividing by zero and gives time 0.
        times << d * i / (std::max(count, 2) - 1) * 0.999;
    }
    return reader.stills(times, side);
}

double diff(std::span<const uchar> a, std::span<const uchar> b) {
    const size_t pixels = std::min(a.size(), b.size()) / 4;
    if (pixels == 0) {
        return 0;
    }
    quint64 sum = 0;
    for (size_t p = 0; p < pixels; ++p) {
        for (size_t c = 0; c < 3; ++c) {
            sum += quint64(std::abs(int(a[4 * p + c]) - int(b[4 * p + c])));
        }
    }
    // Divided by the channel count and by 255: if every channel differs by 51, the result is 0.2.
    return double(sum) / double(pixels * 3) / 255.0;
}

std::optional<Metrics> metrics(const QString& videoPath, int samples) {
    const QList<QImage> stills = frames(videoPath, samples, kSampleSide);
    // With two stills motion and seam would be the same number, and with one the mean would divide
    // by zero.
    if (stills.size() < 3) {
        return std::nullopt;
    }
    QList<QImage> squares;
    for (const QImage& still : stills) {
        squares << square(still);
        if (squares.last().isNull()) {
            return std::nullopt;
        }
    }
    Metrics m;
    const qsizetype n = squares.size();
    for (const QImage& sample : squares) {
        m.purity = std::min(m.purity, ringPurity(sample));
    }
    double sum = 0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        sum += diff(bytesOf(squares[i]), bytesOf(squares[i + 1]));
    }
    m.motion = sum / double(n - 1);
    for (qsizetype j = 1; j < n; ++j) {
        const double d = diff(bytesOf(squares[0]), bytesOf(squares[j]));
        // Strictly greater, so the earliest of equal peaks is kept.
        if (d > m.peak) {
            m.peak = d;
            m.worstIndex = j;
        }
    }
    m.seam = diff(bytesOf(squares[0]), bytesOf(squares[n - 1]));
    m.sampleCount = n;
    return m;
}

// Subtle actions have a band of 0.0015 to 0.018, others only the floor of 0.008. As the floor lies
// below the ceiling, no clip fails both checks.
double motionFloor(const QString& frameSet) {
    return isSubtle(frameSet) ? 0.0015 : 0.008;
}

std::optional<double> motionCeiling(const QString& frameSet) {
    if (isSubtle(frameSet)) {
        return 0.018;
    }
    return std::nullopt;
}

GateResult gate(const Metrics& metrics, const QString& frameSet) {
    return gate(metrics, frameSet, PetBackdropConfig::isGreen());
}

GateResult gate(const Metrics& m, const QString& frameSet, bool greenBackdrop) {
    GateResult result;
    // Adds both at once, so issues and fixes keep matching indexes.
    auto fail = [&](const QString& issue, const QString& fix) {
        result.issues << issue;
        result.fixes << fix;
    };
    if (m.purity < kPurityLimit) {
        // The cast cuts off the decimals: 0.8196 shows as 81 %, where rounding would show the 82 %
        // that passes.
        fail(QStringLiteral("背景纯净度 ") + QString::number(qint64(m.purity * 100)) +
                 QStringLiteral("% 偏低，抠不干净"),
             greenBackdrop
                 ? QStringLiteral("背景必须是完全均匀的纯绿幕，不要出现地面、投影、光晕、渐变或任何杂物")
                 : QStringLiteral("背景必须是完全均匀的纯黑背景，不要出现地面、投影、光晕、渐变或任何杂物"));
    }
    if (m.seam > kSeamLimit) {
        fail(QStringLiteral("循环接缝 ") + hundredths(m.seam) + QStringLiteral(" 偏大，循环播放会跳"),
             QStringLiteral("最后一帧必须回到与第一帧完全相同的姿势、朝向与位置，让动作可以无缝循环"));
    }
    if (const auto ceiling = motionCeiling(frameSet); ceiling && m.motion > *ceiling) {
        fail(QStringLiteral("运动幅度 ") + hundredths(m.motion) +
                 QStringLiteral(" 对静止类动作太大（像在做体操）"),
             QStringLiteral("这是待机类动作：角色基本站定，只做呼吸起伏与眨眼这类轻微动作，不要挥臂、耸肩、"
                            "张开双臂或移动脚步"));
    }
    if (m.motion < motionFloor(frameSet)) {
        fail(QStringLiteral("运动幅度 ") + hundredths(m.motion) + QStringLiteral(" 太小，几乎是静止图"),
             QStringLiteral(
                 "动作幅度要明显看得出来，肢体有清晰的位移，不要只做微小抖动；保持角色一致不等于不动，"
                 "姿势该变的一样要变足"));
    }
    result.pass = result.issues.isEmpty();
    return result;
}

// Blank and repeated fixes drop out, compared after trimming, and the rest keep their order. The
// text goes behind whatever prompt comes in, so one already corrected would gain a second header.
QString withCorrections(const QString& prompt, const QStringList& fixes) {
    QStringList kept;
    for (const QString& fix : fixes) {
        const QString trimmed = fix.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed)) {
            kept << trimmed;
        }
    }
    if (kept.isEmpty()) {
        return prompt;
    }
    return prompt + QString::fromUtf8(kCorrectionHeader) + kept.join(QStringLiteral("；")) +
           QStringLiteral("。");
}

std::optional<QString> pairDataURL(const QByteArray& baseImageData, const QString& videoPath,
                                   qint64 worstIndex, int samples) {
    const QImage base = QImage::fromData(baseImageData);
    if (base.isNull()) {
        return std::nullopt;
    }
    const QList<QImage> stills = frames(videoPath, samples, kPairSide);
    if (worstIndex < 0 || worstIndex >= stills.size()) {
        return std::nullopt;
    }
    QImage pair(2 * kPairSide, kPairSide, QImage::Format_RGBA8888_Premultiplied);
    if (pair.isNull()) {
        return std::nullopt;
    }
    pair.fill(Qt::transparent);
    {
        // The painter's scope ends before the encoder reads the pixels, so the drawing is finished
        // by then.
        QPainter painter(&pair);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, kPairSide, kPairSide), base);
        painter.drawImage(QRect(kPairSide, 0, kPairSide, kPairSide), stills[worstIndex]);
    }
    const auto png = PngWriter::encode(pair);
    if (!png) {
        return std::nullopt;
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64());
}

std::optional<Verdict> Verdict::from(const QJsonObject& answer) {
    const auto verdict = json::optObj(answer, QStringLiteral("verdict"));
    if (!verdict) {
        return std::nullopt;
    }
    // The one field without a fallback: no boolean here means no verdict, whereas a missing
    // identity stays 1.
    const auto pass = json::optBool(*verdict, QStringLiteral("pass"));
    if (!pass) {
        return std::nullopt;
    }
    Verdict out;
    out.pass = *pass;
    // A number outside the whole-number range (or not finite) counts as missing.
    if (const auto identity = json::optNum(*verdict, QStringLiteral("identity"));
        identity && std::isfinite(*identity) && std::abs(*identity) < 9.2e18) {
        // Drops the fraction towards zero: 2.9 becomes 2. The bound above lies just inside
        // qint64's range, where the conversion is defined.
        out.identity = qint64(std::trunc(*identity));
    }
    out.issues = json::strings(*verdict, QStringLiteral("issues"));
    out.fix = json::str(*verdict, QStringLiteral("fix"));
    return out;
}

}  // namespace orvik::PetActionQC
