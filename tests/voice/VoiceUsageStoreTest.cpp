/*
 * Checks how synthesised characters are tallied per local day and provider, and how a day's tally
 * is worded for the user. Both tests start with a TempHome, then pass the time explicitly to
 * VoiceUsageStore, so the results don't depend on the clock. The store is never handed the home,
 * yet its counts show up in home.defaults().
 */
#include <gtest/gtest.h>

#include "core/SettingKeys.h"
#include "support/TempHome.h"
#include "voice/VoiceUsageStore.h"

using namespace orvik;

namespace {

// Fixes the month to March 2025 and uses the machine's own time zone, so midnight falls where the
// store's local day changes.
QDateTime local(int day, int hour, int minute) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime);
}

// Every stored key: the usage counts are all this test writes.
QStringList storedKeys(test::TempHome& home) {
    return home.defaults().keys();
}

QString usageKey(const char* day, const char* provider) {
    return SettingKeys::voiceUsage(QString::fromLatin1(day), QString::fromLatin1(provider)).name;
}

}  // namespace

TEST(VoiceUsageStore, CountsCharactersPerLocalDayAndProvider) {
    test::TempHome home;
    const QDateTime lateEvening = local(7, 23, 59);
    const QDateTime earlyMorning = local(8, 0, 1);
    EXPECT_EQ(VoiceUsageStore::key(VoiceProvider::doubao, lateEvening), usageKey("2025-03-07", "doubao"));

    VoiceUsageStore::record(VoiceProvider::doubao, "你好呀", lateEvening);
    VoiceUsageStore::record(VoiceProvider::doubao, "👩‍💻",
                            lateEvening);  // one ZWJ sequence, one character
    VoiceUsageStore::record(VoiceProvider::doubao, "早", earlyMorning);
    VoiceUsageStore::record(VoiceProvider::qwenTTS, "hi", lateEvening);
    // Three characters plus the one sequence make 4. Counting QString units would give 8, because
    // the sequence takes five UTF-16 units.
    EXPECT_EQ(home.defaults().number(usageKey("2025-03-07", "doubao")), 4);
    EXPECT_EQ(home.defaults().number(usageKey("2025-03-08", "doubao")), 1);
    EXPECT_EQ(home.defaults().number(usageKey("2025-03-07", "qwenTTS")), 2);

    const QStringList before = storedKeys(home);
    // Neither the system voice nor an empty text may create a key. cosyClone has none yet, so even
    // a stored zero would change the list.
    VoiceUsageStore::record(VoiceProvider::system, "系统语音", lateEvening);
    VoiceUsageStore::record(VoiceProvider::cosyClone, "", lateEvening);
    EXPECT_EQ(storedKeys(home), before);
}

TEST(VoiceUsageStore, StatusTexts) {
    test::TempHome home;
    const QDateTime today = local(7, 12, 0);
    EXPECT_EQ(VoiceUsageStore::status(VoiceProvider::qwenTTS, today),
              "今日 通义语音 已成功合成 0 字，具体费用以供应商账单为准；命中本地缓存的同一句不会重复消耗。");
    EXPECT_EQ(VoiceUsageStore::status(VoiceProvider::system, today),
              "系统语音离线免费；自然度较弱，只适合作兜底。");

    VoiceUsageStore::record(VoiceProvider::doubao, "喵", today);
    EXPECT_EQ(VoiceUsageStore::status(VoiceProvider::doubao, today),
              "今日 豆包语音 已成功合成 1 字，估算约 ¥0.0003；命中本地缓存的同一句不会重复消耗。");
    // 1 + 1199 characters make 1200, and at 0.0003 each that gives 0.3600: the text covers the
    // day's total, not the last call.
    VoiceUsageStore::record(VoiceProvider::doubao, QString(1199, QChar(0x732B)), today);
    EXPECT_EQ(VoiceUsageStore::status(VoiceProvider::doubao, today),
              "今日 豆包语音 已成功合成 1200 字，估算约 ¥0.3600；命中本地缓存的同一句不会重复消耗。");
    VoiceUsageStore::record(VoiceProvider::cosyClone, "好", today);
    EXPECT_EQ(VoiceUsageStore::status(VoiceProvider::cosyClone, today),
              "今日 克隆音色 已成功合成 1 字，具体费用以供应商账单为准；命中本地缓存的同一句不会重复消耗。");
}
