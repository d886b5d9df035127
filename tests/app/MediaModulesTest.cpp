#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/SystemServices.h"
#include "platform/AudioInput.h"
#include "platform/AudioOut.h"
#include "platform/ImageFile.h"
#include "platform/SystemVoice.h"
#include "platform/ffmpeg/AudioProbe.h"
#include "platform/opencv/GrabCutSubjectLift.h"
#include "platform/speech/SpeechModule.h"
#include "support/Hang.h"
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

// Pictures are decoded in the picture reader's process, so libheif (with its HEVC and AV1 decoders) never
// comes into the program itself: neither a PNG called .heic nor a HEIF file called .jpg loads it here.
TEST(MediaModulesDeathTest, HeifStaysOutOfTheProgramWhateverItReads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("named.heic");
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(png, "PNG"));
    const QString heif = dir.filePath("photo.jpg");
    {
        QFile file(heif);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QByteArray("\0\0\0\x18"
                       "ftypheic\0\0\0\0mif1heic"
                       "and no more",
                       35));
    }
    EXPECT_EXIT(
        {
            const bool atStart = loaded("libheif");
            const bool readPng = ImageFile::read(png).has_value();
            const bool afterPng = loaded("libheif");
            const bool readHeif = ImageFile::read(heif).has_value();
            const bool afterHeif = loaded("libheif");
            std::fprintf(stderr, "at start %d, PNG read %d, after it %d, HEIF read %d, after it %d\n",
                         atStart, readPng, afterPng, readHeif, afterHeif);
            std::fflush(stderr);
            std::_Exit(!atStart && readPng && !afterPng && !readHeif && !afterHeif ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The application's sound output, microphone and system voice are installed at start, but QtMultimedia and
// QtTextToSpeech come in only when one of them is first used; stopping what never started loads nothing. The
// first clip reaches QtMultimedia's output (which has no device on a build machine, or cannot decode bytes
// that are not audio), not the stand-in of runs without sound.
TEST(MediaModulesDeathTest, SoundAndVoiceLoadOnFirstUseOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const SystemServices services;
            AudioOut::shared().stop();
            SystemVoice::shared().stop();
            const bool atStart = loaded("libQt6Multimedia") || loaded("libQt6TextToSpeech");
            QString failure;
            AudioOut::shared().play(QByteArray("not audio"),
                                    {.started = {}, .failed = [&](const QString& why) { failure = why; }});
            const QDeadlineTimer deadline(test::kHang);
            while (failure.isEmpty() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            }
            const bool sound = loaded("libQt6Multimedia") && !loaded("libQt6TextToSpeech");
            const bool microphone = !AudioInput::shared().hasDevice() || loaded("libQt6Multimedia");
            const bool voice = SpeechModule::get() != nullptr && loaded("libQt6TextToSpeech");
            std::fprintf(stderr, "at start %d, sound after a clip %d (\"%s\"), voice module %d\n", atStart,
                         sound, qPrintable(failure), voice);
            std::fflush(stderr);
            const bool realOutput = !failure.isEmpty() && failure != QStringLiteral("no audio output");
            std::_Exit(!atStart && sound && realOutput && microphone && voice ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
