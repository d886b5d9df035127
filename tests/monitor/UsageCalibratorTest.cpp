#include <gtest/gtest.h>

#include <limits>

#include "core/SettingKeys.h"
#include "monitor/UsageAnalytics.h"
#include "monitor/UsageCalibrator.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kSlot = 18'000;
constexpr qint64 kWeek = 604'800;

class CalibratorFixture : public ::testing::Test {
protected:
    // The start of 5-hour slot `index` (which lies in week index*kSlot/kWeek).
    static QDateTime slotStart(qint64 index) { return QDateTime::fromSecsSinceEpoch(index * kSlot, Qt::UTC); }
    void setSamples(const QString& key, const QString& text) { home.defaults().set(key, text); }
    // Back to a fresh installation.
    void forget() {
        for (const QString& key : {SettingKeys::usageBlockBucket.name, SettingKeys::usageBlockPeak.name,
                                   SettingKeys::usageBlockPeaks.name, SettingKeys::usageWeekBucket.name,
                                   SettingKeys::usageWeekPeak.name, SettingKeys::usageWeekPeaks.name}) {
            home.defaults().remove(key);
        }
        ASSERT_TRUE(home.defaults().keys().isEmpty());
    }
    QString stored(const QString& key) { return home.defaults().value(key).toVariant().toString(); }

    test::TempHome home;
    test::FakeClock clock{slotStart(100'000)};
};

TokenEvent event(const QDateTime& ts, qint64 billable, bool burnable = true, double cost = 0) {
    return TokenEvent{ts, billable, 0, cost, burnable};
}

}  // namespace

TEST_F(CalibratorFixture, FreshInstallUsesTwiceTheTotal) {
    EXPECT_EQ(UsageCalibrator::ceiling(1'000), 2'000);
    EXPECT_EQ(UsageCalibrator::usedPct(1'000), 50);
    EXPECT_EQ(stored(SettingKeys::usageBlockBucket.name), "100000");
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), "1000");

    forget();
    const UsageStats idle = UsageAnalytics::compute({}, 0, clock.now());
    EXPECT_EQ(idle.ceiling, 1);
    EXPECT_EQ(idle.usedPct, 0);
    EXPECT_EQ(idle.weeklyCeiling, 1);
    EXPECT_EQ(idle.weeklyPct, 0);
    EXPECT_EQ(idle.level, UsageLevel::normal);
}

TEST_F(CalibratorFixture, PeakOfASlotBecomesASampleWhenTheNextBegins) {
    UsageCalibrator::ceiling(5'000);
    UsageCalibrator::ceiling(3'000);  // a smaller total never lowers the peak
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), "5000");
    clock.setNow(slotStart(100'001));
    UsageCalibrator::ceiling(10);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeaks.name), "5000");
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), "10");

    // A slot that saw only 0 leaves no sample; skipped slots leave none either.
    clock.setNow(slotStart(100'005));
    UsageCalibrator::ceiling(0);
    clock.setNow(slotStart(100'009));
    UsageCalibrator::ceiling(0);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeaks.name), "5000,10");
}

TEST_F(CalibratorFixture, SampleListKeepsTheLastSixtyAndSkipsJunk) {
    QStringList sixty;
    for (int i = 1; i <= 60; ++i) {
        sixty << QString::number(i);
    }
    setSamples(SettingKeys::usageBlockPeaks.name, sixty.join(','));
    UsageCalibrator::ceiling(61);
    clock.setNow(slotStart(100'001));
    UsageCalibrator::ceiling(1);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeaks.name), (sixty.mid(1) << "61").join(','));

    setSamples(SettingKeys::usageWeekPeaks.name, "abc,,120,+5, 7,-");
    UsageCalibrator::weeklyCeiling(9);
    clock.setNow(clock.now().addSecs(kWeek));
    UsageCalibrator::weeklyCeiling(1);
    EXPECT_EQ(stored(SettingKeys::usageWeekPeaks.name), "120,5,9");
}

TEST_F(CalibratorFixture, CeilingIsNinetiethPercentilePlusTenPercent) {
    const struct {
        const char* samples;
        qint64 total;
        qint64 ceiling;
    } cases[] = {
        {"100,200,300,400", 50, 407},     {"400,100,300,200", 500, 500},  // never below the current total
        {"100,200,300,400,1000", 0, 836}, {"10,20,30,40,50,60,70,80,90,100,110", 1, 110},
        {"100,200,300", 50, 100},  // three samples are not enough for the 5-hour ceiling
    };
    for (const auto& c : cases) {
        forget();
        setSamples(SettingKeys::usageBlockPeaks.name, QString::fromLatin1(c.samples));
        EXPECT_EQ(UsageCalibrator::ceiling(c.total), c.ceiling) << c.samples << " / " << c.total;
    }
    forget();
    setSamples(SettingKeys::usageBlockPeaks.name, "100,200,300,400");
    EXPECT_EQ(UsageCalibrator::usedPct(500), 100);

    // Weekly: three samples suffice, two do not.
    setSamples(SettingKeys::usageWeekPeaks.name, "100,200");
    EXPECT_EQ(UsageCalibrator::weeklyCeiling(70), 140);
    setSamples(SettingKeys::usageWeekPeaks.name, "100,200,300");
    EXPECT_EQ(UsageCalibrator::weeklyCeiling(70), 308);
}

TEST(CalibratorLevel, EdgesOfEveryLevel) {
    const std::pair<qint64, UsageLevel> cases[] = {
        {0, UsageLevel::normal},    {69, UsageLevel::normal},    {70, UsageLevel::warn},
        {84, UsageLevel::warn},     {85, UsageLevel::high},      {94, UsageLevel::high},
        {95, UsageLevel::critical}, {100, UsageLevel::critical},
    };
    for (const auto& [pct, level] : cases) {
        EXPECT_EQ(usageLevelFor(pct), level) << pct;
    }
    EXPECT_EQ(usageLevelFromRaw(2), UsageLevel::high);
    EXPECT_EQ(usageLevelFromRaw(4), std::nullopt);
    EXPECT_EQ(usageLevelFromRaw(-1), std::nullopt);
    EXPECT_LT(UsageLevel::warn, UsageLevel::critical);
}

TEST_F(CalibratorFixture, AnalyticsWindowsBurnRateAndMinutesLeft) {
    const QDateTime now = clock.now();
    const TokenEvents events = {
        event(now.addSecs(-5 * 3600 - 1), 1'000'000, true, 9.0),  // outside the window
        event(now.addSecs(-5 * 3600), 20'000, true, 0.5),         // exactly 5 h: inside
        event(now.addSecs(-3601), 10'000, true, 0.25),            // in the window, not in the burn hour
        event(now.addSecs(-3600), 30'000, true, 0.125),
        event(now.addSecs(-10), 30'000, true, 0.0625),
        event(now.addSecs(-5), 500'000, false, 1.0),  // a Codex total: window and cost, never burn
    };
    const UsageStats s = UsageAnalytics::compute(events, 7'000'000, now, 650'000, 10'000'000);
    EXPECT_EQ(s.windowTokens, 590'000);
    EXPECT_DOUBLE_EQ(s.costUSD, 1.9375);
    EXPECT_DOUBLE_EQ(s.burnPerMin, 1'000.0);
    EXPECT_EQ(s.ceiling, 650'000);
    EXPECT_EQ(s.usedPct, 91);  // 90.77 rounds up
    EXPECT_EQ(s.minutesToCeiling, 60);
    EXPECT_EQ(s.weekTokens, 7'000'000);
    EXPECT_EQ(s.weeklyPct, 70);
    EXPECT_EQ(s.level, UsageLevel::high);

    // 60,000 burnable tokens in the hour and 30,000 left: 30 minutes.
    const TokenEvents hour = {event(now.addSecs(-60), 60'000)};
    EXPECT_EQ(UsageAnalytics::compute(hour, 0, now, 90'000, 1).minutesToCeiling, 30);
    // A burn rate of exactly 1 per minute, or nothing left below the ceiling: no estimate.
    EXPECT_EQ(UsageAnalytics::compute({event(now, 60)}, 0, now, 1'000, 1).minutesToCeiling, std::nullopt);
    EXPECT_EQ(UsageAnalytics::compute(hour, 0, now, 60'000, 1).minutesToCeiling, std::nullopt);
    // A ceiling below 1 reads as 50 % (5-hour) and 0 % (weekly).
    const UsageStats zero = UsageAnalytics::compute(hour, 5, now, 0, 0);
    EXPECT_EQ(zero.usedPct, 50);
    EXPECT_EQ(zero.weeklyPct, 0);
}

TEST_F(CalibratorFixture, AnalyticsRecordsBothTotalsWhenNoCeilingIsGiven) {
    const TokenEvents events = {event(clock.now().addSecs(-60), 1'000)};
    const UsageStats s = UsageAnalytics::compute(events, 4'000, clock.now());
    EXPECT_EQ(s.ceiling, 2'000);
    EXPECT_EQ(s.usedPct, 50);
    EXPECT_EQ(s.weeklyCeiling, 8'000);
    EXPECT_EQ(s.weeklyPct, 50);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), "1000");
    EXPECT_EQ(stored(SettingKeys::usageWeekPeak.name), "4000");
    EXPECT_EQ(stored(SettingKeys::usageWeekBucket.name), QString::number(100'000 * kSlot / kWeek));
}

// Events dated ahead of the clock are no usage of now, whoever hands them in: beyond a few minutes they count
// in no window, no cost, no burn rate and no peak.
TEST_F(CalibratorFixture, AnalyticsLeaveOutEventsDatedAhead) {
    const QDateTime now = clock.now();
    const struct {
        qint64 aheadSeconds;
        bool counts;
    } rows[] = {{0, true},    {60, true},        {299, true},
                {301, false}, {3 * 3600, false}, {5LL * 365 * 86400, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.aheadSeconds);
        forget();
        const TokenEvents events = {event(now.addSecs(-60), 1'000, true, 0.5),
                                    event(now.addSecs(row.aheadSeconds), 900'000'000, true, 19'440.0)};
        const UsageStats s = UsageAnalytics::compute(events, 0, now);
        EXPECT_EQ(s.windowTokens, row.counts ? 900'001'000 : 1'000);
        EXPECT_DOUBLE_EQ(s.costUSD, row.counts ? 19'440.5 : 0.5);
        EXPECT_DOUBLE_EQ(s.burnPerMin, (row.counts ? 900'001'000 : 1'000) / 60.0);
        EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), row.counts ? "900001000" : "1000");
    }
    forget();
    const TokenEvents farFuture = {
        event(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), 900'000'000, true, 19'440.0)};
    const UsageStats s = UsageAnalytics::compute(farFuture, 0, now);
    EXPECT_EQ(s.windowTokens, 0);
    EXPECT_EQ(s.burnPerMin, 0);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), "0");
}

// Totals that overflowed or went negative in older readers never become calibration samples: a negative total
// is no usage, a huge one is held at the largest count, and samples already stored that way are read as such.
TEST_F(CalibratorFixture, NegativeAndHugeTotalsNeverBecomeBrokenSamples) {
    UsageCalibrator::ceiling(-5'000);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), "0");
    UsageCalibrator::ceiling(std::numeric_limits<qint64>::max());
    EXPECT_EQ(stored(SettingKeys::usageBlockPeak.name), QString::number(TokenCount::kMaxCount));
    clock.setNow(slotStart(100'001));
    EXPECT_EQ(UsageCalibrator::ceiling(-1), 1);
    EXPECT_EQ(stored(SettingKeys::usageBlockPeaks.name), QString::number(TokenCount::kMaxCount));

    // Samples and a peak stored by an older build: the negative ones are no samples, the huge one is held.
    setSamples(SettingKeys::usageBlockPeaks.name, "-3,9223372036854775807,-9223372036854775807,100,200");
    home.defaults().set(SettingKeys::usageBlockPeak.name, -42.0);
    clock.setNow(slotStart(100'002));
    EXPECT_EQ(UsageCalibrator::ceiling(10), 20) << "three usable samples are not yet enough";
    UsageCalibrator::ceiling(500);
    clock.setNow(slotStart(100'003));
    const qint64 ceiling = UsageCalibrator::ceiling(10);
    EXPECT_GE(ceiling, 10);
    EXPECT_LE(ceiling, qint64(double(TokenCount::kMaxCount) * 1.1));
    EXPECT_EQ(stored(SettingKeys::usageBlockPeaks.name),
              QString::number(TokenCount::kMaxCount) + QStringLiteral(",100,200,500"));
}
