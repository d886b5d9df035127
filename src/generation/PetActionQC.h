#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace orvik {

// Whether a generated action clip is good enough to become sprite frames, and what to ask of the video model
// when it is not. Pure functions: the generator's two side-by-side action tasks may call them at once.
namespace PetActionQC {

struct Metrics {
    double purity = 1;      // smallest share of border-ring pixels that are backdrop, over the samples
    double seam = 0;        // difference of the first and the last sample
    double motion = 0;      // mean difference of consecutive samples
    double peak = 0;        // largest difference of the first sample and any later one
    qint64 worstIndex = 0;  // the sample that gave `peak` (0 when none differs)
    qint64 sampleCount = 0;
};

struct GateResult {
    bool pass = true;
    QStringList issues;  // one per failed check, in check order
    QStringList fixes;   // the correction sentence of each issue
};

// The cloud judge's answer.
struct Verdict {
    bool pass = false;
    qint64 identity = 1;
    QStringList issues;
    QString fix;

    // From the judge's JSON answer {"verdict": {...}}; none without a "verdict" object holding a boolean
    // "pass".
    static std::optional<Verdict> from(const QJsonObject& answer);
};

// Words that mark a near-still action when a frame-set name, lower-cased, contains one of them.
inline const QStringList subtle{"idle", "sleep", "breath", "rest", "stand", "wait", "待机", "睡", "呼吸"};

inline constexpr double kPurityLimit = 0.82;
inline constexpr double kSeamLimit = 0.03;
inline constexpr int kSampleSide = 48;
inline constexpr int kPairSide = 512;

inline constexpr const char* kCorrectionHeader = "【上一次生成出现的问题·本次必须修正】";

// Up to `count` stills from the first frame to 99.9 % of the clip, scaled to fit `side` × `side`; empty
// when the clip has no positive duration.
QList<QImage> frames(const QString& videoPath, int count, int side);
// Mean absolute difference of the red, green and blue bytes of two RGBA buffers, 0 to 1; alpha is ignored,
// only the shorter length counts, as whole pixels.
double diff(std::span<const uchar> a, std::span<const uchar> b);
// None when the clip cannot be read or gives fewer than 3 samples.
std::optional<Metrics> metrics(const QString& videoPath, int samples);

double motionFloor(const QString& frameSet);
// None for actions that are not subtle.
std::optional<double> motionCeiling(const QString& frameSet);

// The checks in order: backdrop purity, loop seam, motion ceiling, motion floor. The purity correction asks
// for the backdrop the videos are rendered on (the configured one without `greenBackdrop`).
GateResult gate(const Metrics& metrics, const QString& frameSet);
GateResult gate(const Metrics& metrics, const QString& frameSet, bool greenBackdrop);

// The prompt followed by the header and the distinct non-blank corrections; unchanged without any.
QString withCorrections(const QString& prompt, const QStringList& fixes);

// "data:image/png;base64,…" of the neutral keyframe beside sample `worstIndex` (1024 × 512); none when the
// keyframe does not decode or that sample does not exist.
std::optional<QString> pairDataURL(const QByteArray& baseImageData, const QString& videoPath,
                                   qint64 worstIndex, int samples);

}  // namespace PetActionQC
}  // namespace orvik
