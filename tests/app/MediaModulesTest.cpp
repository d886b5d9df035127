#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "platform/ffmpeg/AudioProbe.h"
#include "platform/opencv/GrabCutSubjectLift.h"
#include "support/LoadedObjects.h"
#include "support/TinyWav.h"

using namespace orvik;

namespace {

bool loaded(const char* name) {
    return test::loadedObjects(name) > 0;
}

}  // namespace

// The program links everything the application object does; FFmpeg and OpenCV come in only with their first
// use. A fresh process (the death test's own), since any earlier test may have used them already.
TEST(MediaModulesDeathTest, LoadOnFirstUseOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool atStart = loaded("libavcodec") || loaded("libavformat") || loaded("libopencv_core");
            const bool decodes = AudioProbe::decodes(test::tinyWav());
            const bool ffmpeg = loaded("libavcodec") && !loaded("libopencv_core");
            QImage picture(96, 96, QImage::Format_RGBA8888);
            picture.fill(Qt::white);
            QPainter(&picture).fillRect(32, 32, 32, 32, Qt::darkGreen);
            const bool lifted = GrabCutSubjectLift().lift(picture, false).has_value();
            const bool opencv = loaded("libopencv_core");
            std::fprintf(stderr,
                         "at start %d, decodes %d, FFmpeg after it %d, lifted %d, OpenCV after it %d\n",
                         atStart, decodes, ffmpeg, lifted, opencv);
            std::fflush(stderr);
            std::_Exit(!atStart && decodes && ffmpeg && lifted && opencv ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
