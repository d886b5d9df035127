/*
 * Estimates a token ceiling from the peaks of past time slots. Both public ceilings run through
 * calibrate(), where a Track supplies the settings keys, slot length and minimum history;
 * comparing the stored slot with the clock's decides whether the open peak is raised or closed
 * into a sample. All history lives in the user defaults and is read anew on each call. usedPct()
 * goes through ceiling() and so writes too, while percentOf() is arithmetic alone.
 */
#include "monitor/UsageCalibrator.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/SettingKeys.h"
#include "monitor/JsonValues.h"
#include "monitor/TokenEvent.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace orvik::UsageCalibrator {

namespace {

constexpr qsizetype kMaxSamples = 60;

// The keys are held by reference, so they must outlive the tracks, which are function statics and
// last until the program ends.
struct Track {
    const SettingKey<double>& bucketKey;
    const SettingKey<double>& peakKey;
    const SettingKey<QString>& samplesKey;
    qint64 slotSeconds;
    qsizetype minSamples;
};

const Track& blockTrack() {
    static const Track track{SettingKeys::usageBlockBucket, SettingKeys::usageBlockPeak,
                             SettingKeys::usageBlockPeaks, 18'000, 4};
    return track;
}

const Track& weekTrack() {
    // 604'800 s is 7 * 86'400; counted from the epoch, a Thursday, these weeks turn over on
    // Thursday at 00:00 UTC.
    static const Track track{SettingKeys::usageWeekBucket, SettingKeys::usageWeekPeak,
                             SettingKeys::usageWeekPeaks, 604'800, 3};
    return track;
}

// A stored slot or peak; anything that is not a number (or a number written as text) reads as 0.
qint64 readInteger(const UserDefaults& defaults, const QString& key) {
    const QJsonValue v = defaults.value(key);
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Casting a double outside the qint64 range is undefined, so the bound stays just below
        // 2^63 (about 9.22e18); a fraction is cut off.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<qint64>(d) : 0;
    }
    if (v.isString()) {
        return parseDecimalInteger(v.toString().toStdString()).value_or(0);
    }
    return 0;
}

// The stored samples; a negative one (written by an older build or by hand) is no sample, a huge one is kept
// at the largest count.
std::vector<qint64> loadSamples(const UserDefaults& defaults, const QString& key) {
    std::vector<qint64> samples;
    const QString text = defaults.string(key).value_or(QString());
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const auto value = parseDecimalInteger(piece.toStdString()); value && *value >= 0) {
            samples.push_back(TokenCount::clamp(*value));
        }
    }
    return samples;
}

void saveSamples(UserDefaults& defaults, const QString& key, const std::vector<qint64>& samples) {
    // New samples are appended at the end, so with 61 of them the oldest, at the front, is the one
    // left out.
    const auto first = samples.size() > size_t(kMaxSamples) ? samples.end() - kMaxSamples : samples.begin();
    QStringList pieces;
    for (auto it = first; it != samples.end(); ++it) {
        pieces << QString::number(*it);
    }
    defaults.set(key, pieces.join(QLatin1Char(',')));
}

qint64 p90(std::vector<qint64> samples) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    // Interpolates between neighbours: for 10, 20, 30, 45 the position is 2.7, so the result is
    // 0.3 * 30 + 0.7 * 45 = 40.5, cut to 40.
    const double position = double(samples.size() - 1) * 0.9;
    const double low = std::floor(position);
    const double high = std::ceil(position);
    const qint64 atLow = samples[size_t(low)];
    if (low == high) {
        return atLow;
    }
    const double f = position - low;
    return static_cast<qint64>((1 - f) * double(atLow) + f * double(samples[size_t(high)]));
}

qint64 calibrate(const Track& track, qint64 total) {
    // A negative total is no usage; an absurd one is held at the largest count, so neither becomes a sample.
    total = TokenCount::clamp(total);
    UserDefaults& defaults = UserDefaults::shared();
    // Whole division numbers the slots: second 1'000'000 lies in 5-hour slot 55, which ends at
    // 1'008'000.
    const qint64 slot = Clock::shared().now().toSecsSinceEpoch() / track.slotSeconds;
    const QString& bucketKey = track.bucketKey.name;
    const QString& peakKey = track.peakKey.name;
    const QString& samplesKey = track.samplesKey.name;

    std::vector<qint64> samples = loadSamples(defaults, samplesKey);
    if (!defaults.contains(bucketKey)) {
        defaults.set(bucketKey, double(slot));
        defaults.set(peakKey, double(total));
    } else {
        const qint64 storedSlot = readInteger(defaults, bucketKey);
        const qint64 storedPeak = TokenCount::clamp(readInteger(defaults, peakKey));
        // Any difference closes the stored slot, even a lower number after the clock was set back;
        // slots skipped in between leave no samples.
        if (storedSlot != slot) {
            // The slot that just ended leaves its peak as a sample; a slot without usage leaves none.
            if (storedPeak >= 1) {
                samples.push_back(storedPeak);
                saveSamples(defaults, samplesKey, samples);
                // Reading back gives this call the same trimmed list that later calls will see.
                samples = loadSamples(defaults, samplesKey);
            }
            defaults.set(bucketKey, double(slot));
            defaults.set(peakKey, double(total));
        } else if (total > storedPeak) {
            defaults.set(peakKey, double(total));
        }
    }

    if (qsizetype(samples.size()) < track.minSamples) {
        // With a short history a total of 400 gives 800, which usedPct() shows as 50 %; a total of
        // 0 gives 1, hence 0 %.
        return std::max<qint64>(2 * total, 1);
    }
    // A 90th percentile of 40 gives 44; a current total of 50 would lift the ceiling to 50.
    const auto headroom = static_cast<qint64>(double(p90(samples)) * 1.1);
    return std::max({headroom, total, qint64(1)});
}

}  // namespace

qint64 ceiling(qint64 window) {
    return calibrate(blockTrack(), window);
}

qint64 weeklyCeiling(qint64 week) {
    return calibrate(weekTrack(), week);
}

qint64 usedPct(qint64 currentTokens) {
    return percentOf(currentTokens, ceiling(currentTokens));
}

// The parameter hides the function ceiling() here, so nothing is recorded.
qint64 percentOf(qint64 total, qint64 ceiling) {
    if (ceiling < 1) {
        return 50;
    }
    return std::min<qint64>(std::llround(double(total) / double(ceiling) * 100.0), 100);
}

}  // namespace orvik::UsageCalibrator
