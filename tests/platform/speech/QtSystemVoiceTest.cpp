#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QStringList>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "FakeSpeechEngine.h"
#include "platform/speech/qt/QtSystemVoice.h"
#include "support/Await.h"

using namespace orvik;
using orvik::test::FakeSpeechEngine;
using orvik::test::settle;
using orvik::test::spinUntil;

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

namespace {

using namespace std::chrono_literals;

// What a voice's failure callback was told, as "service: why" or "output: why".
struct Failures {
    QStringList told;
    SystemVoice::Failed callback() {
        return [this](SpeechFault fault, const QString& why) {
            told << (fault == SpeechFault::output ? "output: " : "service: ") + why;
        };
    }
};

// Runs `work` on the speech thread with the engine made last, once that thread has done what it was given
// before; then takes in what the voice reported back.
void onEngine(const std::function<void(FakeSpeechEngine&)>& work) {
    ASSERT_TRUE(spinUntil([] { return FakeSpeechEngine::latest() != nullptr; }));
    FakeSpeechEngine* engine = FakeSpeechEngine::latest();
    QMetaObject::invokeMethod(
        engine, [&] { work(*engine); }, Qt::BlockingQueuedConnection);
    settle();
}

void settleEngine() {
    onEngine([](FakeSpeechEngine&) {});
}

// Engines made in a scope start as it says; the defaults come back after it.
struct EngineMode {
    EngineMode(bool broken, bool holdStates) {
        FakeSpeechEngine::setStartBroken(broken);
        FakeSpeechEngine::setHoldStates(holdStates);
    }
    ~EngineMode() {
        FakeSpeechEngine::setStartBroken(false);
        FakeSpeechEngine::setHoldStates(false);
    }
};

}  // namespace

// A line the engine cannot speak fails once, with where it was lost and the engine's reason: an engine in its
// error state or none at all fails it at once, one that errors mid-line when it does. A line spoken to its
// end, or stopped, does not fail for an error that comes after it; the next line's failure is not lost
// for the late start and end of lines stopped for it.
TEST(QtSystemVoice, ALineThatCannotBeSpokenFailsOnce) {
    const auto stopAndSayAgain = [](QtSystemVoice& voice, Failures& failures) {
        voice.stop();
        voice.speak("再说一遍", {}, 0.5, 1, failures.callback());
        settleEngine();
    };
    const struct {
        const char* name;
        QString engine;
        bool broken;
        bool lateStates;
        std::function<void(QtSystemVoice&, Failures&)> then;  // after the line was given and heard
        QStringList failures;
    } cases[] = {
        {"spoken to its end",
         FakeSpeechEngine::kName,
         false,
         false,
         [](QtSystemVoice&, Failures&) { onEngine([](FakeSpeechEngine& e) { e.finish(); }); },
         {}},
        {"engine in its error state",
         FakeSpeechEngine::kName,
         true,
         false,
         nullptr,
         {"service: Connection to the fake daemon failed"}},
        {"no such engine",
         "no-such-engine",
         false,
         false,
         nullptr,
         {"service: Text to speech engine not initialized"}},
        {"breaks off mid-line",
         FakeSpeechEngine::kName,
         false,
         false,
         [](QtSystemVoice&, Failures&) { onEngine([](FakeSpeechEngine& e) { e.fail("synthesis error"); }); },
         {"output: synthesis error"}},
        {"error after the line ended",
         FakeSpeechEngine::kName,
         false,
         false,
         [](QtSystemVoice&, Failures&) {
             onEngine([](FakeSpeechEngine& e) {
                 e.finish();
                 e.fail("later");
             });
         },
         {}},
        {"error after a stop",
         FakeSpeechEngine::kName,
         false,
         false,
         [](QtSystemVoice& voice, Failures&) {
             voice.stop();
             onEngine([](FakeSpeechEngine& e) { e.fail("later"); });
         },
         {}},
        {"the stopped line's end comes late, then the next line breaks off",
         FakeSpeechEngine::kName,
         false,
         true,
         [&](QtSystemVoice& voice, Failures& failures) {
             onEngine([](FakeSpeechEngine& e) { e.release(); });  // the first line has started
             stopAndSayAgain(voice, failures);
             onEngine([](FakeSpeechEngine& e) {
                 e.release();
                 e.fail("synthesis error");
             });
         },
         {"output: synthesis error"}},
        {"the stopped line's start and end come late, then the next line breaks off",
         FakeSpeechEngine::kName,
         false,
         true,
         [&](QtSystemVoice& voice, Failures& failures) {
             stopAndSayAgain(voice, failures);
             onEngine([](FakeSpeechEngine& e) {
                 e.release();
                 e.fail("synthesis error");
             });
         },
         {"output: synthesis error"}},
        {"two stopped lines' starts and ends come late, then the third line breaks off",
         FakeSpeechEngine::kName,
         false,
         true,
         [&](QtSystemVoice& voice, Failures& failures) {
             stopAndSayAgain(voice, failures);
             stopAndSayAgain(voice, failures);
             onEngine([](FakeSpeechEngine& e) {
                 e.release();
                 e.fail("synthesis error");
             });
         },
         {"output: synthesis error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineMode mode(c.broken, c.lateStates);
        QtSystemVoice voice(c.engine);
        Failures failures;
        voice.speak("你好", {}, 0.5, 1, failures.callback());
        if (c.then) {
            QStringList said;
            onEngine([&](FakeSpeechEngine& e) { said = e.said; });
            EXPECT_EQ(said, QStringList{"你好"});
            EXPECT_TRUE(failures.told.isEmpty());
            c.then(voice, failures);
            settleEngine();
        } else {
            ASSERT_TRUE(spinUntil([&] { return !failures.told.isEmpty(); }));
            settle();
        }
        EXPECT_EQ(failures.told, c.failures) << failures.told.join(" | ").toStdString();
    }
}

// A burst of lines (an agent's events, each said by the pet) with no speech service: the engine tries its
// daemon when it is made and once more as it is ended (Qt stops an engine as it ends it), off the main
// thread; the lines fail at once until the pause is over, without trying again. Only the newest line is told:
// the burst superseded the others.
TEST(QtSystemVoice, ABrokenEngineIsNotTriedAgainForEveryLine) {
    const EngineMode mode(true, false);
    const int connections = FakeSpeechEngine::connections();
    const int onMainThread = FakeSpeechEngine::connectionsOnMainThread();
    QtSystemVoice voice(FakeSpeechEngine::kName);
    Failures failures;
    for (int i = 0; i < 300; ++i) {
        voice.stop();
        voice.speak(QString("第%1句").arg(i), {}, 0.5, 1, failures.callback());
    }
    ASSERT_TRUE(spinUntil([&] { return !failures.told.isEmpty(); }));
    EXPECT_EQ(failures.told, QStringList{"service: Connection to the fake daemon failed"});
    EXPECT_EQ(FakeSpeechEngine::connections() - connections, 2);
    EXPECT_EQ(FakeSpeechEngine::connectionsOnMainThread() - onMainThread, 0);

    // Within the pause, a line fails at once without reaching for the daemon.
    const auto failsAtOnce = [&](const QString& line) {
        failures.told.clear();
        voice.stop();
        voice.speak(line, {}, 0.5, 1, failures.callback());
        ASSERT_TRUE(spinUntil([&] { return !failures.told.isEmpty(); }));
        EXPECT_EQ(failures.told, QStringList{"service: Connection to the fake daemon failed"});
        EXPECT_EQ(FakeSpeechEngine::connections() - connections, 2);
    };
    // The settings ask for the voices; a line comes a moment later.
    EXPECT_TRUE(voice.voices().isEmpty());
    failsAtOnce("再来一句");
    // A fifth of a second on, far from the half minute the pause lasts.
    std::this_thread::sleep_for(200ms);
    failsAtOnce("又一句");
}

// Once the pause is over, the next line makes a new engine; a speech service that came up meanwhile speaks
// it.
TEST(QtSystemVoice, AFailedEngineIsTriedAgainAfterThePause) {
    EngineMode mode(true, false);
    const int connections = FakeSpeechEngine::connections();
    QtSystemVoice voice(FakeSpeechEngine::kName, 0ms);
    Failures failures;
    voice.speak("第一句", {}, 0.5, 1, failures.callback());
    ASSERT_TRUE(spinUntil([&] { return !failures.told.isEmpty(); }));
    EXPECT_EQ(FakeSpeechEngine::connections() - connections, 2);

    FakeSpeechEngine::setStartBroken(false);
    failures.told.clear();
    voice.stop();
    voice.speak("第二句", {}, 0.5, 1, failures.callback());
    QStringList said;
    onEngine([&](FakeSpeechEngine& e) { said = e.said; });
    EXPECT_EQ(said, QStringList{"第二句"});
    EXPECT_TRUE(failures.told.isEmpty());
    EXPECT_EQ(FakeSpeechEngine::connections() - connections, 3);
}

// The daemon is slow to answer while the pet says a line and the next event replaces it: only the newest line
// is spoken, and the replaced one is not told as failed.
TEST(QtSystemVoice, ALineReplacedWhileTheEngineIsBusyIsNotSpoken) {
    QtSystemVoice voice(FakeSpeechEngine::kName);
    voice.voices();  // makes the engine
    ASSERT_TRUE(spinUntil([] { return FakeSpeechEngine::latest() != nullptr; }));
    QSemaphore inCall;
    QSemaphore answered;
    QMetaObject::invokeMethod(
        FakeSpeechEngine::latest(),
        [&] {
            inCall.release();
            answered.acquire();
        },
        Qt::QueuedConnection);
    inCall.acquire();
    Failures failures;
    voice.speak("第一句", {}, 0.5, 1, failures.callback());
    voice.stop();
    voice.speak("第二句", {}, 0.5, 1, failures.callback());
    answered.release();
    QStringList said;
    onEngine([&](FakeSpeechEngine& e) { said = e.said; });
    EXPECT_EQ(said, QStringList{"第二句"});
    EXPECT_TRUE(failures.told.isEmpty());
}

// The installed voices are listed on the speech thread: the first ask starts that and gets nothing yet. (Qt
// writes zh-CN, the region Chinese has by default, as "zh".)
TEST(QtSystemVoice, TheVoicesAreListedOffTheMainThread) {
    const int onMainThread = FakeSpeechEngine::connectionsOnMainThread();
    QtSystemVoice voice(FakeSpeechEngine::kName);
    EXPECT_TRUE(voice.voices().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !voice.voices().isEmpty(); }));
    EXPECT_EQ(voice.voices(), (QList<SystemVoiceInfo>{{"Ting", "Ting", "zh"}}));
    EXPECT_EQ(FakeSpeechEngine::connectionsOnMainThread() - onMainThread, 0);
}
