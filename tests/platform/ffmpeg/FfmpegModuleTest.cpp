/*
 * Checks that the FFmpeg module loads only under its own version number, and that a failed lookup
 * yields null plus a reason.
 */
#include <gtest/gtest.h>

#include "platform/LoadableModule.h"
#include "platform/ffmpeg/FfmpegModule.h"

using namespace orvik;

TEST(FfmpegModule, LoadsOnlyTheBuildsOwnVersion) {
    const QString file = QString::fromLatin1(FfmpegModule::kFile);
    EXPECT_NE(FfmpegModule::get(), nullptr);
    EXPECT_NE(LoadableModule::instance<FfmpegModule>(file, FfmpegModule::kEntry, FfmpegModule::kVersion),
              nullptr);
    // Same file and entry as the load just above, so only the version can cause the null.
    EXPECT_EQ(LoadableModule::instance<FfmpegModule>(file, FfmpegModule::kEntry, FfmpegModule::kVersion + 1),
              nullptr);
}

TEST(FfmpegModule, AMissingModuleIsAnAnswerNotACrash) {
    // The second row pairs a real entry with a path, so the reason must blame the name.
    const struct {
        const char* file;
        const char* symbol;
        const char* why;
    } cases[] = {
        {"liborvik-nothing.so", "orvik_nothing", "is in none of"},
        {"../modules/liborvik-ffmpeg.so", FfmpegModule::kEntry, "not a module name"},
        {FfmpegModule::kFile, "orvik_no_such_entry", "has no orvik_no_such_entry"},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so an earlier reason cannot satisfy a later check.
        QString why;
        EXPECT_EQ(LoadableModule::entry(QString::fromLatin1(c.file), c.symbol, &why), nullptr) << c.file;
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.file << ": " << why.toStdString();
    }
}
