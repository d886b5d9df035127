/*
 * Counts the characters spoken by each cloud provider per day and words the total for display.
 * record() and status() reach the stored number through entry(), so the same provider and day lead
 * to the same setting. The system voice is turned away first in both and has no count.
 */
#include "voice/VoiceUsageStore.h"

#include "core/Graphemes.h"
#include "core/SettingKeys.h"

namespace orvik::VoiceUsageStore {

namespace {

// Doubao speech's list price: 3 yuan per 10 000 characters.
constexpr double kDoubaoYuanPer10k = 3.0;

SettingKey<double> entry(VoiceProvider provider, const QDateTime& date) {
    return SettingKeys::voiceUsage(dayKey(date), rawValue(provider));
}

qint64 count(VoiceProvider provider, const QDateTime& date) {
    return qint64(entry(provider, date).read());
}

}  // namespace

QString dayKey(const QDateTime& date) {
    // The day turns at local midnight: 23:30 UTC on the 1st counts for the 2nd in a UTC+8 zone.
    const QDate day = date.toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString key(VoiceProvider provider, const QDateTime& date) {
    return entry(provider, date).name;
}

void record(VoiceProvider provider, const QString& text, const QDateTime& date) {
    if (provider == VoiceProvider::system) {
        return;
    }
    const qint64 n = Graphemes::count(text);
    if (n < 1) {
        return;
    }
    // Read, add and write back are separate steps, so calls running at the same time could lose a
    // count; the main-thread rule prevents that.
    entry(provider, date).write(double(count(provider, date) + n));
}

QString status(VoiceProvider provider, const QDateTime& date) {
    if (provider == VoiceProvider::system) {
        return QStringLiteral("系统语音离线免费；自然度较弱，只适合作兜底。");
    }
    const qint64 n = count(provider, date);
    // For Doubao, 12,345 characters give 12345 / 10000 × 3 = 3.7035 yuan. Four decimals let even
    // one character show, as 0.0003.
    const QString cost = provider == VoiceProvider::doubao
                             ? QString::asprintf("，估算约 ¥%.4f", double(n) / 10000.0 * kDoubaoYuanPer10k)
                             : QStringLiteral("，具体费用以供应商账单为准");
    return QStringLiteral("今日 ") + providerWord(provider) + QStringLiteral(" 已成功合成 ") +
           QString::number(n) + QStringLiteral(" 字") + cost +
           QStringLiteral("；命中本地缓存的同一句不会重复消耗。");
}

}  // namespace orvik::VoiceUsageStore
