#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <functional>
#include <limits>

#include "FakeSpeechEngine.h"
#include "platform/speech/qt/QtSystemVoice.h"

using namespace orvik;
using orvik::test::FakeSpeechEngine;

TEST(QtSystemVoice, ProfileRateAndPitchOnQtsScales) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const struct {
        double in;
        double rate;
        double pitch;
    } cases[] = {
        {0.5, 0, -1},   // normal rate; half the pitch is an octave down
        {1.0, 1, 0},    // fastest; normal pitch
        {0.0, -1, -1},  // slowest; a zero multiplier is as low as it goes
        {0.75, 0.5, std::log2(0.75)},
        {2.0, 1, 1},  // kept within the scale
        {4.0, 1, 1},
        {-1.0, -1, 0},  // no pitch below zero
        {inf, 0, 0},
        {-inf, 0, 0},
        {nan, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(QtSystemVoice::qtRate(c.in), c.rate) << c.in;
        EXPECT_DOUBLE_EQ(QtSystemVoice::qtPitch(c.in), c.pitch) << c.in;
    }
}

// A line the engine cannot speak fails once, with the engine's reason: an engine in its error state or none
// at all fails it at once, one that errors mid-line when it does. A line spoken to its end, or stopped, does
// not fail for an error that comes after it.
TEST(QtSystemVoice, ALineThatCannotBeSpokenFailsOnce) {
    const struct {
        const char* name;
        QString engine;
        bool broken;
        std::function<void(FakeSpeechEngine&, QtSystemVoice&)> then;  // after the line was given
        QStringList failures;
    } cases[] = {
        {"spoken to its end",
         FakeSpeechEngine::kName,
         false,
         [](FakeSpeechEngine& e, QtSystemVoice&) { e.finish(); },
         {}},
        {"engine in its error state",
         FakeSpeechEngine::kName,
         true,
         nullptr,
         {"Connection to the fake daemon failed"}},
        {"no such engine", "no-such-engine", false, nullptr, {"Text to speech engine not initialized"}},
        {"breaks off mid-line",
         FakeSpeechEngine::kName,
         false,
         [](FakeSpeechEngine& e, QtSystemVoice&) { e.fail("synthesis error"); },
         {"synthesis error"}},
        {"error after the line ended",
         FakeSpeechEngine::kName,
         false,
         [](FakeSpeechEngine& e, QtSystemVoice&) {
             e.finish();
             e.fail("later");
         },
         {}},
        {"error after a stop",
         FakeSpeechEngine::kName,
         false,
         [](FakeSpeechEngine& e, QtSystemVoice& voice) {
             voice.stop();
             e.fail("later");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechEngine::setStartBroken(c.broken);
        QtSystemVoice voice(c.engine);
        QStringList failures;
        voice.speak("你好", {}, 0.5, 1, [&failures](const QString& why) { failures << why; });
        if (c.then) {
            FakeSpeechEngine* engine = FakeSpeechEngine::latest();
            ASSERT_NE(engine, nullptr);
            EXPECT_EQ(engine->said, QStringList{"你好"});
            EXPECT_TRUE(failures.isEmpty());
            c.then(*engine, voice);
        }
        EXPECT_EQ(failures, c.failures) << failures.join(" | ").toStdString();
    }
    FakeSpeechEngine::setStartBroken(false);
}
