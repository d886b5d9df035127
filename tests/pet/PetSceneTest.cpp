#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <cmath>
#include <functional>
#include <numbers>

#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"
#include "pet/PetPackStore.h"
#include "pet/PetScene.h"
#include "pet/PetSceneStill.h"
#include "platform/Random.h"
#include "sprite/LabelNode.h"
#include "sprite/SpriteNode.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FrameReads.h"
#include "support/FrameSet.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;

namespace orvik {
void PrintTo(const PetMenuAction& a, std::ostream* os) {
    *os << "{" << a.id.toStdString() << ", " << a.frameSet.toStdString() << ", " << a.label.toStdString()
        << ", " << a.hasFrames << ", " << a.isLoop << "}";
}
}  // namespace orvik

namespace {

constexpr const char* kPet = "custom-scene";

double deg(double d) {
    return d * std::numbers::pi / 180;
}

// A pet folder with frame sets of PNG frames, a scene for it shown without a view, and scene time that moves
// the fake clock along.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Random::seed(7);
        // Early afternoon local time, so the director's hour factor is 1.
        clock.setNow(QDateTime(QDate(2026, 1, 5), QTime(14, 0), Qt::LocalTime));
    }
    void TearDown() override { Random::reset(); }

    void frames(const QString& set, int count, QSize size = QSize(40, 40), const QString& pet = kPet) {
        mkdirs(set, pet);
        test::writeFrames(home, pet, set, test::numberedFrames(count),
                          [&](int i) { return test::flatFrame(size, frameColor(set, i)); });
    }
    // Every frame one flat colour of its own, so a picture shows which frame it holds.
    static QColor frameColor(const QString& set, int index) {
        return QColor::fromHsv(int((qHash(set) + index * 37) % 360), 200, 200);
    }
    void mkdirs(const QString& set, const QString& pet = kPet) {
        QDir().mkpath(home.file(QString(".orvik/pets/%1/%2").arg(pet, set)));
    }
    void framesIn(const QString& set, int count, QSize size = QSize(40, 40)) {
        mkdirs(set);
        frames(set, count, size);
    }
    void manifest(const QByteArray& json) {
        home.write(QString(".orvik/pets/%1/manifest.json").arg(kPet), json);
    }

    std::shared_ptr<PetScene> show(QSizeF size = QSizeF(200, 200)) {
        auto scene = PetScene::create(size);
        scene->setPersona(kPet);
        scene->didMove(nullptr);
        scene->advance(0);
        return scene;
    }
    void step(PetScene& scene, double seconds) {
        // Small steps, as a view's frames would be (coarser over long stretches); the clock follows the
        // scene.
        const int steps = std::clamp(int(std::ceil(seconds * 60)), 1, 2000);
        for (int i = 0; i < steps; ++i) {
            clock.advance(std::chrono::milliseconds(qint64(std::llround(seconds * 1000 / steps))));
            scene.advance(seconds / steps);
        }
    }
    // The index of the texture the sprite shows within a frame set.
    int shownFrame(PetScene& scene, const QString& set) {
        return int(scene.frames(set).indexOf(scene.pet()->texture()));
    }

    test::TempHome home;
    test::FakeClock clock;
};

}  // namespace

TEST_F(SceneFixture, FirstShowingBuildsTheTreeOnce) {
    framesIn("idle", 4);
    auto scene = show();
    ASSERT_TRUE(scene->pet());
    EXPECT_EQ(scene->lifeBasePosition(), QPointF(100, 8));
    EXPECT_EQ(scene->pet()->anchorPoint(), QPointF(0.5, 0));
    EXPECT_EQ(scene->pet()->parent(), scene->breathNode().get());
    EXPECT_EQ(scene->breathNode()->parent(), scene->lifeNode().get());
    EXPECT_TRUE(scene->hasFrames());
    const auto sprite = scene->pet();

    step(*scene, 20);
    scene->didMove(nullptr);  // presented again: nothing changes, the pending tick stays
    EXPECT_EQ(scene->pet(), sprite);
    step(*scene, 9.9);
    EXPECT_FALSE(scene->lastAutonomous().has_value());
    step(*scene, 0.2);
    EXPECT_TRUE(scene->lastAutonomous().has_value());  // the first tick came 30 s after the first showing

    auto popover = show(QSizeF(180, 180));
    EXPECT_EQ(popover->lifeBasePosition(), QPointF(90, 7));
}

TEST_F(SceneFixture, SpriteFitsTheBox) {
    struct Case {
        QSizeF scene;
        QSize texture;
        QSizeF sprite;
    };
    const Case cases[] = {
        {{200, 200}, {400, 200}, {188, 94}},
        {{200, 200}, {40, 40}, {180, 180}},  // small textures scale up too
        {{180, 180}, {40, 40}, {162, 162}},
        {{200, 200}, {30, 90}, {60, 180}},
    };
    for (const auto& c : cases) {
        QDir(home.file(".orvik/pets")).removeRecursively();
        framesIn("idle", 2, c.texture);
        auto scene = show(c.scene);
        EXPECT_EQ(scene->pet()->size(), c.sprite) << c.texture.width() << "x" << c.texture.height();
    }
}

TEST_F(SceneFixture, StandingLoopSpeeds) {
    framesIn("idle", 4);
    framesIn("sleep", 4);
    auto scene = show();
    EXPECT_EQ(shownFrame(*scene, "idle"), 0);
    step(*scene, 1.0 / 16 + 0.002);
    EXPECT_EQ(shownFrame(*scene, "idle"), 1);  // "idle" at 16 frames per second

    scene->setMood("sleepy");
    scene->advance(0);
    EXPECT_EQ(shownFrame(*scene, "sleep"), 0);
    scene->advance(1.0 / 24 + 0.002);
    EXPECT_EQ(shownFrame(*scene, "sleep"), 1);  // every other loop at 24
}

TEST_F(SceneFixture, LoopWithOneOrNoFrames) {
    framesIn("idle", 3);
    framesIn("sleep", 1);
    auto scene = show();
    scene->setMood("sleepy");
    scene->advance(0.5);
    EXPECT_EQ(shownFrame(*scene, "sleep"), 0);  // one image: shown still
    EXPECT_FALSE(scene->pet()->hasAction("loop"));

    // A pet without any frames shows the vector creature and keeps it through mood changes.
    auto bare = PetScene::create(QSizeF(200, 200));
    bare->setPersona("custom-empty");
    bare->didMove(nullptr);
    const auto creature = bare->pet()->texture();
    ASSERT_TRUE(creature);
    EXPECT_FALSE(bare->hasFrames());
    bare->setMood("hungry");
    bare->advance(1);
    EXPECT_EQ(bare->pet()->texture(), creature);
}

TEST_F(SceneFixture, MotionProfileClamps) {
    framesIn("idle", 2);
    struct Case {
        const char* motion;
        double period;     // seconds per breath
        double amplitude;  // breath
        double bob;        // points
        double sway;       // degrees, 0 = none
    };
    const Case cases[] = {
        {R"({})", 3.4, 0.016, 0, 0},
        {R"({"breathPeriod": 0.5, "breathAmplitude": 0.2})", 1.2, 0.05, 0, 0},
        {R"({"breathPeriod": 20, "breathAmplitude": 0.001})", 8.0, 0.004, 0, 0},
        {R"({"style": "floaty"})", 3.4, 0.016, 4, 1.6},
        {R"({"style": "Floaty"})", 3.4, 0.016, 0, 0},
        {R"({"bobAmplitude": -3, "swayDegrees": 10})", 3.4, 0.016, 0, 6},
        {R"({"bobAmplitude": 20, "swayDegrees": -2})", 3.4, 0.016, 12, 0},
        {R"({"style": "floaty", "swayDegrees": 0})", 3.4, 0.016, 4, 0},
    };
    for (const auto& c : cases) {
        manifest(QByteArray(R"({"motion": )") + c.motion + "}");
        auto scene = show();
        scene->lifeNode()->setZRotation(0.3);  // off upright, to see the pet turned back without a sway
        scene->startLife();
        scene->advance(0);
        scene->advance(0.45 * c.period);
        EXPECT_NEAR(scene->breathNode()->yScale(), 1 + c.amplitude, 1e-6) << c.motion;
        scene->advance(0.55 * c.period);
        EXPECT_NEAR(scene->breathNode()->yScale(), 1 - 0.35 * c.amplitude, 1e-6) << c.motion;

        scene->startLife();
        scene->advance(0);
        scene->advance(0.9 * c.period);
        EXPECT_NEAR(scene->lifeNode()->position().y(), 8 + c.bob, 1e-6) << c.motion;
        scene->advance(0.2 * c.period);
        EXPECT_NEAR(scene->lifeNode()->zRotation(), deg(c.sway), 1e-6) << c.motion;
    }

    // A sleepy pet breathes shallower and slower.
    manifest("{}");
    auto scene = show();
    scene->setMood("dreamy");
    scene->advance(0);
    scene->advance(0.45 * 3.4 * 1.6);
    EXPECT_NEAR(scene->breathNode()->yScale(), 1 + 0.016 * 0.6, 1e-6);
}

TEST_F(SceneFixture, ReactOnceLoopAndSticky) {
    framesIn("idle", 3);
    framesIn("sleep", 3);
    framesIn("celebrate", 4);
    framesIn("greet", 2);
    framesIn("alone", 1);
    auto scene = show();

    // No pack: "sleep" loops and becomes the sticky loop; a mood change keeps it.
    ASSERT_TRUE(scene->react(PetActionKind{"sleep"}));
    EXPECT_EQ(scene->stickyLoopState(), "sleep");
    EXPECT_TRUE(scene->pet()->hasAction("loop"));
    scene->setMood("happy");
    scene->advance(0.01);
    EXPECT_GE(shownFrame(*scene, "sleep"), 0);

    // "celebrate" plays once at 24 fps, then the mood's loop comes back.
    ASSERT_TRUE(scene->react(PetActionKind{"celebrate"}));
    EXPECT_FALSE(scene->stickyLoopState().has_value());
    EXPECT_TRUE(scene->pet()->hasAction("oneshot"));
    EXPECT_FALSE(scene->pet()->hasAction("loop"));
    scene->advance(0);
    scene->advance(3.0 / 24 + 0.002);
    EXPECT_EQ(shownFrame(*scene, "celebrate"), 3);
    scene->advance(1.0 / 24);
    EXPECT_FALSE(scene->pet()->hasAction("oneshot"));
    EXPECT_TRUE(scene->pet()->hasAction("loop"));
    scene->advance(0.01);
    EXPECT_GE(shownFrame(*scene, "idle"), 0);

    // "greet" is one-shot only by name; a second reaction cancels the first one and its return.
    ASSERT_TRUE(scene->react(PetActionKind{"greet"}));
    scene->advance(0.01);
    ASSERT_TRUE(scene->react(PetActionKind{"celebrate"}));
    scene->advance(2.0 / 24);
    EXPECT_TRUE(scene->pet()->hasAction("oneshot"));  // greet's return did not run
    EXPECT_GE(shownFrame(*scene, "celebrate"), 1);

    // "idle" as a reaction loops at 12 fps and clears the sticky loop.
    ASSERT_TRUE(scene->react(PetActionKind{"sleep"}));
    ASSERT_TRUE(scene->react(PetActionKind{"idle"}));
    EXPECT_FALSE(scene->stickyLoopState().has_value());
    scene->advance(0);
    scene->advance(1.0 / 16 + 0.002);
    EXPECT_EQ(shownFrame(*scene, "idle"), 0);
    scene->advance(1.0 / 12 - 1.0 / 16);
    EXPECT_EQ(shownFrame(*scene, "idle"), 1);

    // Quiet mode holds no reaction back.
    scene->quietMode = true;
    EXPECT_TRUE(scene->react(PetActionKind{"celebrate"}));
}

TEST_F(SceneFixture, ReactSkipsFewerThanTwoFrames) {
    framesIn("idle", 2);
    framesIn("alone", 1);
    manifest(R"({"actions": [{"id": "wave", "frameSet": "alone"}]})");
    auto scene = show();
    scene->advance(0.2);
    const auto before = scene->pet()->texture();
    test::StderrCapture capture;
    EXPECT_FALSE(scene->react(PetActionKind{"wave"}));
    EXPECT_FALSE(scene->react(PetActionKind{"nothing"}));
    EXPECT_EQ(capture.text(),
              QString("[PET] react skip: persona=custom-scene state=wave→alone frames=1\n"
                      "[PET] react skip: persona=custom-scene state=nothing→nothing frames=0\n")
                  .toUtf8());
    EXPECT_EQ(scene->pet()->texture(), before);
    EXPECT_FALSE(scene->pet()->hasAction("oneshot"));

    auto unshown = PetScene::create(QSizeF(200, 200));
    test::StderrCapture quiet;
    EXPECT_FALSE(unshown->react(PetActionKind{"idle"}));
    EXPECT_TRUE(quiet.text().isEmpty());
}

TEST_F(SceneFixture, PackDecidesOnceOrLoop) {
    framesIn("idle", 2);
    framesIn("dance_fs", 3);
    framesIn("sig", 3);
    manifest(R"({"actions": [
        {"id": "dance", "frameSet": "dance_fs", "loop": true},
        {"id": "show", "frameSet": "sig", "loop": true, "tags": ["signature"]}
    ]})");
    auto scene = show();
    ASSERT_TRUE(scene->react(PetActionKind{"dance"}));
    EXPECT_EQ(scene->stickyLoopState(), "dance_fs");
    EXPECT_TRUE(scene->pet()->hasAction("loop"));
    ASSERT_TRUE(scene->react(PetActionKind{"show"}));
    EXPECT_TRUE(scene->pet()->hasAction("oneshot"));  // a one-shot tag wins over the loop flag

    // The pack now marks the sticky frame set one-shot only: the next loop choice drops it.
    ASSERT_TRUE(scene->react(PetActionKind{"dance"}));
    manifest(R"({"actions": [{"id": "dance", "frameSet": "dance_fs", "loop": true, "tags": ["oneshot"]}]})");
    EXPECT_EQ(scene->loopState("calm"), "idle");
    EXPECT_FALSE(scene->stickyLoopState().has_value());
}

TEST_F(SceneFixture, MoodAndPersonaChanges) {
    framesIn("idle", 2);
    framesIn("sleep", 2);
    auto scene = show();
    scene->setMood("dreamy");
    scene->advance(0);
    scene->advance(0.5);
    EXPECT_NEAR(scene->pet()->yScale(), 0.9, 1e-9);
    scene->setMood("happy");
    scene->advance(0);
    scene->advance(0.5);
    EXPECT_NEAR(scene->pet()->yScale(), 1.0, 1e-9);
    scene->pet()->setYScale(0.5);
    scene->setMood("happy");  // the same mood again: no squash
    scene->advance(0.5);
    EXPECT_EQ(scene->pet()->yScale(), 0.5);
    scene->pet()->setYScale(1);

    // A pet change keeps the mood, drops the sticky loop and the director's memory, and shows the new pet's
    // loop at once.
    frames("idle", 2, QSize(40, 40), "custom-other");
    ASSERT_TRUE(scene->react(PetActionKind{"sleep"}));
    scene->perform(ProceduralGesture::bob);
    scene->setPersona("custom-other");
    EXPECT_EQ(scene->mood(), "happy");
    EXPECT_FALSE(scene->stickyLoopState().has_value());
    EXPECT_FALSE(scene->lastAutonomous().has_value());
    EXPECT_EQ(scene->pet()->texture(), scene->frames("idle").first());
    EXPECT_EQ(scene->personaId(), "custom-other");
}

// A scene not shown yet reads nothing when its pet is chosen, so a hidden desktop pet or a closed panel costs
// no decoding; the frames on disk at its first showing are the ones it shows.
TEST_F(SceneFixture, AHiddenSceneReadsItsFramesAtItsFirstShowing) {
    framesIn("idle", 3);
    const auto scene = PetScene::create(QSizeF(200, 200));
    scene->setPersona(kPet);
    frames("idle", 3, QSize(24, 24));  // baked again, at another size, before the pet is shown
    scene->didMove(nullptr);
    scene->advance(0);
    ASSERT_TRUE(scene->pet()->texture());
    EXPECT_EQ(scene->pet()->texture()->size(), QSizeF(24, 24));
}

// Which frame sets a pet has is counted, not read: choosing the standing loop, the director's choices and
// the menu try at most two files of a set (whether they are pictures) and hold none, and answer as a scene
// whose frames are all read does. A shown scene reads only the loop it plays.
TEST_F(SceneFixture, ChoicesAmongFrameSetsReadNoFrameSet) {
    framesIn("idle", 3);
    framesIn("sleep", 2);
    framesIn("wave", 4);
    framesIn("blink", 1);
    const auto library = std::make_shared<PetFrameLibrary>();
    const auto scene = PetScene::create(QSizeF(200, 200), library);
    scene->setPersona(kPet);
    const auto decoded = PetScene::create(QSizeF(200, 200));
    decoded->setPersona(kPet);
    for (const QString& set : QStringList{"idle", "sleep", "wave", "blink"}) {
        ASSERT_FALSE(decoded->frames(set).isEmpty());
    }

    for (const QString& mood : QStringList{"calm", "sleepy", "happy"}) {
        EXPECT_EQ(scene->loopState(mood), decoded->loopState(mood)) << mood.toStdString();
    }
    EXPECT_EQ(scene->availableFrameSetsNow(), decoded->availableFrameSetsNow());
    EXPECT_EQ(scene->catalogActions(), decoded->catalogActions());
    EXPECT_TRUE(scene->hasFrames());
    EXPECT_EQ(library->decodedFrames(), 2 + 2 + 2 + 1) << "two files of each set tried, once";

    scene->didMove(nullptr);
    EXPECT_EQ(library->decodedFrames(), 7 + 3) << "the standing loop only";
}

// Frame files that are no pictures, as a broken copy leaves them: a set whose files hold no readable frame is
// not chosen as the loop, not offered and not counted as the pet's frames, before any set is played; the
// choice falls back to a set that shows. A set keeps the frames that do read.
TEST_F(SceneFixture, FrameSetsWhoseFilesDoNotReadDropOut) {
    const QByteArray png = test::pngBytes(test::flatFrame(QSize(40, 40), Qt::red));
    const struct {
        const char* name;
        QByteArray bytes;
    } kinds[] = {
        {"text", "not a picture at all\n"},
        {"empty", ""},
        {"cut short", png.left(png.size() / 2)},
        {"PNG signature, then noise", png.left(8) + QByteArray(200, '\x5a')},
    };
    const auto broken = [&](const QString& set, const QByteArray& bytes, int count) {
        for (const QString& name : test::numberedFrames(count)) {
            home.write(QString(".orvik/pets/%1/%2/%3").arg(kPet, set, name), bytes);
        }
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QDir(home.file(".orvik/pets")).removeRecursively();
        broken("idle", kind.bytes, 3);
        broken("wave", kind.bytes, 3);
        framesIn("happy", 3, QSize(40, 20));
        framesIn("mixed", 3);
        broken("mixed", kind.bytes, 1);  // the first of three
        framesIn("nap", 2);
        broken("nap", kind.bytes, 1);  // one frame of two left

        const auto scene = PetScene::create(QSizeF(200, 200));
        scene->setPersona(kPet);
        EXPECT_EQ(scene->loopState("calm"), "happy");
        EXPECT_FALSE(scene->hasFrames()) << "idle holds no frame that shows";
        EXPECT_EQ(scene->availableFrameSetsNow(), (QSet<QString>{"happy", "mixed"}));
        const QList<PetMenuAction> catalogue{{"happy", "happy", "happy", true, false},
                                             {"idle", "idle", "idle", false, false},
                                             {"mixed", "mixed", "mixed", true, false},
                                             {"nap", "nap", "nap", false, false},
                                             {"wave", "wave", "wave", false, false}};
        EXPECT_EQ(scene->catalogActions(), catalogue);

        scene->didMove(nullptr);
        scene->advance(0);
        EXPECT_GE(shownFrame(*scene, "happy"), 0) << "the happy loop plays from the first picture";
        EXPECT_EQ(scene->pet()->size(), QSizeF(188, 94)) << "fitted to the happy frames";
        EXPECT_TRUE(scene->pet()->hasAction("loop"));
        EXPECT_EQ(scene->frames("mixed").size(), 2);
        EXPECT_EQ(scene->frames("nap").size(), 1);
    }
}

// A pet none of whose frame sets reads shows the vector creature instead of nothing.
TEST_F(SceneFixture, NoReadableFrameSetShowsTheVectorCreature) {
    for (const QString& set : {QStringLiteral("idle"), QStringLiteral("happy")}) {
        for (int i = 0; i < 2; ++i) {
            home.write(QString(".orvik/pets/%1/%2/%3.png").arg(kPet, set).arg(i), "garbage");
        }
    }
    auto scene = show();
    EXPECT_EQ(scene->loopState("calm"), "idle") << "the mood's first choice when none shows";
    ASSERT_TRUE(scene->pet()->texture());
    EXPECT_EQ(scene->pet()->texture()->size(), QSizeF(260, 240));
    EXPECT_FALSE(scene->pet()->hasAction("loop"));
    EXPECT_TRUE(scene->availableFrameSetsNow().isEmpty());
    EXPECT_FALSE(scene->hasFrames());
}

// The scene is calm while only its standing loop and slow life motion run: its picture then needs a look once
// per frame of the loop.
TEST_F(SceneFixture, CalmWhileOnlyTheLoopAndLifeMotionRun) {
    framesIn("idle", 4);
    framesIn("wave", 3);
    framesIn("sleep", 2);
    auto scene = show();
    EXPECT_EQ(scene->calmFrameSeconds(), std::nullopt) << "settling upright after the first showing";
    step(*scene, 0.5);
    EXPECT_EQ(scene->calmFrameSeconds(), 1.0 / 16);

    const std::vector<std::pair<const char*, std::function<void()>>> quicker = {
        {"a one-shot reaction", [&] { scene->react(PetActionKind{"wave"}); }},
        {"a gesture", [&] { scene->perform(ProceduralGesture::bob); }},
        {"hearts", [&] { scene->emitHearts(); }},
        {"a mood's squash", [&] { scene->setMood(scene->mood() == "happy" ? "calm" : "happy"); }},
        {"carried", [&] { scene->setCarried(true, 0); }},
    };
    for (const auto& [what, start] : quicker) {
        start();
        scene->advance(0);
        EXPECT_EQ(scene->calmFrameSeconds(), std::nullopt) << what;
        if (scene->carriedActive()) {
            scene->setCarried(false, 0);
        }
        step(*scene, 3);
        EXPECT_EQ(scene->calmFrameSeconds(), 1.0 / 16) << "after " << what;
    }

    // A sticky loop is calm at its own frame time.
    ASSERT_TRUE(scene->react(PetActionKind{"sleep"}));
    step(*scene, 0.5);
    EXPECT_EQ(scene->calmFrameSeconds(), 1.0 / 24);
}

TEST_F(SceneFixture, TwoScenesOfDifferentPetsKeepTheirOwnFrames) {
    framesIn("idle", 3);
    framesIn("wave", 2);
    frames("idle", 2, QSize(24, 24), "custom-other");  // another size, so a picture shows whose frame it is
    frames("jump", 2, QSize(24, 24), "custom-other");
    // One library, as the desktop pet and a studio preview share it.
    const auto library = std::make_shared<PetFrameLibrary>();
    const auto first = PetScene::create(QSizeF(200, 200), library);
    first->setPersona(kPet);
    first->didMove(nullptr);
    const auto second = PetScene::create(QSizeF(200, 200), library);
    second->setPersona("custom-other");  // after the first scene is up, as a preview opens later
    second->didMove(nullptr);
    first->advance(0);
    second->advance(0);

    EXPECT_EQ(first->pet()->texture()->size(), QSizeF(40, 40));
    EXPECT_EQ(second->pet()->texture()->size(), QSizeF(24, 24));
    EXPECT_EQ(first->frames("idle").size(), 3);
    EXPECT_EQ(second->frames("idle").size(), 2);
    EXPECT_TRUE(first->frames("idle").contains(first->pet()->texture()));
    EXPECT_TRUE(second->frames("idle").contains(second->pet()->texture()));
    // Each plays only its own pet's actions.
    EXPECT_TRUE(first->react(PetActionKind{"wave"}));
    EXPECT_FALSE(second->react(PetActionKind{"wave"}));
    EXPECT_TRUE(second->react(PetActionKind{"jump"}));
    EXPECT_FALSE(first->react(PetActionKind{"jump"}));
    step(*first, 0.05);
    second->advance(0.05);
    EXPECT_TRUE(first->frames("wave").contains(first->pet()->texture()));
    EXPECT_TRUE(second->frames("jump").contains(second->pet()->texture()));
    EXPECT_EQ(first->personaId(), kPet);
}

// A pet shown while its frames still come in plays the whole idle loop once the rest of it is in.
TEST_F(SceneFixture, AShownPetTakesUpTheFramesThatComeLater) {
    framesIn("idle", 12);
    const QString last = OrvikSprites::sortFramePaths(OrvikSprites::sequencePaths(kPet, "idle")).last();
    const auto gate = std::make_shared<QSemaphore>();
    const auto library = std::make_shared<PetFrameLibrary>(test::holdingBack(last, gate));
    const auto scene = PetScene::create(QSizeF(200, 200), library);
    scene->setPersona(kPet);
    QObject context;
    bool read = false;
    scene->readFrames(&context, [&read] { read = true; });
    const bool early = test::spinUntil([&read] { return read; });
    if (early) {
        scene->didMove(nullptr);
        scene->advance(0);
    }
    gate->release();
    ASSERT_TRUE(early);
    ASSERT_TRUE(test::spinUntil([&] { return scene->frames("idle").size() == 12; }));
    int furthest = -1;
    for (int i = 0; i < 24; ++i) {
        step(*scene, 1.0 / 16);
        furthest = std::max(furthest, shownFrame(*scene, "idle"));
    }
    EXPECT_EQ(furthest, 11);
}

TEST_F(SceneFixture, Hearts) {
    framesIn("idle", 2);
    auto scene = show();
    const auto labels = [&] {
        int n = 0;
        for (const auto& child : scene->children()) {
            n += dynamic_cast<LabelNode*>(child.get()) != nullptr;
        }
        return n;
    };
    scene->emitHearts();
    scene->emitHearts();
    EXPECT_EQ(labels(), 10);
    for (const auto& child : scene->children()) {
        if (auto* heart = dynamic_cast<LabelNode*>(child.get())) {
            EXPECT_EQ(heart->text(), QString(QChar(0x2665)));
            EXPECT_EQ(heart->zPosition(), 100);
            EXPECT_NEAR(heart->position().y(), 8 + 0.55 * 180, 1e-9);
            EXPECT_LE(std::abs(heart->position().x() - 100), 22);
        }
    }
    scene->advance(0);
    scene->advance(0.89);
    EXPECT_EQ(labels(), 10);  // each lives 0.9 s from its start, i x 0.08 s after the call
    scene->advance(0.32);
    EXPECT_EQ(labels(), 2);
    scene->advance(0.02);
    EXPECT_EQ(labels(), 0);
}

TEST_F(SceneFixture, DirectorTickAndGestures) {
    framesIn("idle", 2);
    auto scene = show();
    // Quiet: the tick plays nothing and plans the next after half the calm cadence (50 ... 100 s).
    scene->quietMode = true;
    step(*scene, 30.05);
    EXPECT_FALSE(scene->lastAutonomous().has_value());
    step(*scene, 49.5);
    EXPECT_FALSE(scene->lastAutonomous().has_value());
    scene->quietMode = false;
    step(*scene, 51);
    ASSERT_TRUE(scene->lastAutonomous().has_value());  // a gesture: no pack, no stroll handler
    EXPECT_TRUE(proceduralGestureFromText(*scene->lastAutonomous()).has_value());

    // Gestures never overlap; a stretch brings the breath back.
    auto fresh = show();
    fresh->perform(ProceduralGesture::stretch);
    fresh->perform(ProceduralGesture::bob);
    EXPECT_EQ(fresh->lastAutonomous(), "stretch");
    EXPECT_FALSE(fresh->breathNode()->hasAction("life.breath"));
    fresh->advance(0);
    fresh->advance(2.01);
    EXPECT_FALSE(fresh->breathNode()->hasAction("life.gesture"));
    EXPECT_TRUE(fresh->breathNode()->hasAction("life.breath"));
    fresh->perform(ProceduralGesture::bob);
    fresh->advance(0);
    fresh->advance(0.42);
    EXPECT_NEAR(fresh->lifeNode()->position().y(), 8 + 9, 1e-6);  // 5 % of a 180-point pet

    // A stroll handler makes strolls possible; a stroll counts as a performance.
    int strolls = 0;
    auto desk = show();
    desk->strollHandler = [&] { ++strolls; };
    for (int i = 0; i < 40 && strolls == 0; ++i) {
        desk->directorTick();
        step(*desk, 1000);  // past any hold-back
    }
    EXPECT_GT(strolls, 0);
}

TEST_F(SceneFixture, DirectorPlaysAutonomousActions) {
    framesIn("idle", 2);
    framesIn("nod", 3);
    manifest(R"({"actions": [{"id": "nod"}, {"id": "party", "tags": ["celebrate"]}],
                 "autonomousActions": ["nod", "party"]})");
    framesIn("party", 3);
    auto scene = show();
    QStringList moves;
    for (int i = 0; i < 30; ++i) {
        // Long after the last performance, with the last one-shot and gesture played out (a gesture asked for
        // while another runs is dropped), and no planned tick due.
        clock.advance(std::chrono::seconds(1000));
        scene->advance(3);
        scene->directorTick();
        moves << scene->lastAutonomous().value_or("-");
    }
    EXPECT_TRUE(moves.contains("nod"));
    EXPECT_FALSE(moves.contains("party"));
    for (int i = 1; i < moves.size(); ++i) {
        EXPECT_FALSE(moves[i] == "nod" && moves[i - 1] == "nod") << i;
    }
}

TEST_F(SceneFixture, Catalogue) {
    framesIn("idle", 2);
    framesIn("wave", 3);
    framesIn("extra", 2);
    framesIn("trick10", 1);
    manifest(R"({"actions": [
        {"id": "wave", "label": "Wave 10"},
        {"id": "wave2", "frameSet": "wave", "label": "Other"},
        {"id": "spin", "label": "Wave 9", "loop": true},
        {"id": "", "frameSet": ""},
        {"id": "calm", "frameSet": "idle", "label": ""}
    ]})");
    auto scene = show();
    const QList<PetMenuAction> expected{
        {"extra", "extra", "extra", true, false},        {"calm", "idle", "idle", true, false},
        {"trick10", "trick10", "trick10", false, false}, {"spin", "spin", "Wave 9", false, true},
        {"wave", "wave", "Wave 10", true, false},
    };
    EXPECT_EQ(scene->catalogActions(), expected);
}

TEST_F(SceneFixture, CarriedPose) {
    framesIn("idle", 2);
    framesIn("hang", 3);
    manifest(R"({"actions": [{"id": "hang", "tags": ["held"]}]})");
    auto scene = show();
    scene->advance(0.3);  // the life motion has turned the pet upright
    struct Case {
        double velocity;
        double tilt;
    };
    for (const auto& c : {Case{800, -0.28}, Case{-160, 0.1}, Case{0, 0}, Case{-5000, 0.28}}) {
        scene->setCarried(true, c.velocity);
        scene->advance(0);
        scene->advance(0.12);
        EXPECT_NEAR(scene->lifeNode()->zRotation(), c.tilt, 1e-9) << c.velocity;
        EXPECT_NEAR(scene->breathNode()->yScale(), 0.94, 1e-9);
    }
    EXPECT_TRUE(scene->carriedActive());
    EXPECT_GE(shownFrame(*scene, "hang"), 0);

    scene->setCarried(false, 0);
    EXPECT_FALSE(scene->carriedActive());
    scene->advance(0);
    scene->advance(0.3);
    EXPECT_NEAR(scene->lifeNode()->zRotation(), 0, 1e-9);
    EXPECT_GE(shownFrame(*scene, "idle"), 0);

    // Without a sprite nothing happens at all.
    auto unshown = PetScene::create(QSizeF(200, 200));
    unshown->setCarried(true, 100);
    EXPECT_FALSE(unshown->carriedActive());
}

TEST_F(SceneFixture, TossedPose) {
    framesIn("idle", 2);
    auto scene = show();
    scene->advance(0.3);      // the life motion has turned the pet upright
    scene->setTossed(false);  // a landing without a toss does nothing
    EXPECT_FALSE(scene->tossedActive());
    scene->setTossed(true);
    scene->advance(0);
    scene->advance(0.12);
    EXPECT_NEAR(scene->lifeNode()->zRotation(), 0.22, 1e-9);
    scene->advance(0.12);
    EXPECT_NEAR(scene->lifeNode()->zRotation(), -0.22, 1e-9);
    scene->setTossed(false);
    EXPECT_FALSE(scene->lifeNode()->hasAction("life.dizzy"));
    scene->advance(0);
    scene->advance(0.09);
    EXPECT_NEAR(scene->breathNode()->yScale(), 0.86, 1e-9);
    scene->advance(0.12);
    EXPECT_NEAR(scene->breathNode()->yScale(), 1.05, 1e-9);
    scene->advance(0.15);
    EXPECT_NEAR(scene->breathNode()->yScale(), 1.0, 1e-9);
    EXPECT_NEAR(scene->lifeNode()->zRotation(), 0, 1e-9);
    scene->advance(0.01);
    EXPECT_TRUE(scene->breathNode()->hasAction("life.breath"));

    // With tossed frames: the frames loop, no wobble.
    framesIn("spin", 3);
    manifest(R"({"actions": [{"id": "spin", "tags": ["dizzy"]}]})");
    auto flying = show();
    flying->setTossed(true);
    flying->advance(0.05);
    EXPECT_FALSE(flying->lifeNode()->hasAction("life.dizzy"));
    EXPECT_GE(shownFrame(*flying, "spin"), 0);
}

TEST_F(SceneFixture, GaitPose) {
    framesIn("idle", 2);
    auto scene = show();
    scene->advance(0.3);  // the life motion has turned the pet upright
    scene->beginGait(-30);
    EXPECT_TRUE(scene->gaitActive());
    EXPECT_EQ(scene->facing(), -1);
    scene->advance(0);
    scene->advance(0.25);
    EXPECT_NEAR(scene->lifeNode()->xScale(), -1, 1e-9);
    EXPECT_NEAR(scene->lifeNode()->zRotation(), deg(4), 1e-9);  // counter-clockwise when walking left
    EXPECT_TRUE(scene->lifeNode()->hasAction("life.gait"));
    scene->endGait();
    EXPECT_FALSE(scene->gaitActive());
    EXPECT_FALSE(scene->lifeNode()->hasAction("life.gait"));
    EXPECT_EQ(scene->lifeNode()->position(), scene->lifeBasePosition());
    EXPECT_EQ(scene->lifeNode()->xScale(), -1);  // stays mirrored until the next walk
    scene->beginGait(0);
    EXPECT_EQ(scene->facing(), 1);

    framesIn("trot", 3);
    manifest(R"({"actions": [{"id": "trot"}]})");
    auto walker = show();
    walker->beginGait(10);
    walker->advance(0.05);
    EXPECT_FALSE(walker->lifeNode()->hasAction("life.gait"));
    EXPECT_GE(shownFrame(*walker, "trot"), 0);
}

TEST_F(SceneFixture, StillsShowTheLoopOrTheReaction) {
    framesIn("idle", 2);
    framesIn("celebrate", 3);
    struct Case {
        const char* mood;
        const char* set;
    };
    for (const auto& c : {Case{"calm", "idle"}, Case{"celebrate", "celebrate"}}) {
        const QString path = home.file(QString("still-%1.png").arg(c.mood));
        ASSERT_TRUE(writePetSceneStill(c.mood, path, kPet));
        const QImage still(path);
        ASSERT_EQ(still.size(), QSize(150, 140));
        EXPECT_EQ(still.pixel(75, 70), frameColor(c.set, 0).rgba()) << c.mood;
        EXPECT_EQ(still.pixelColor(2, 2).alpha(), 0);  // clear around the pet
    }
    // A pet without frames shows the vector creature.
    const auto creature = renderPetSceneStill("calm", "custom-nothing");
    ASSERT_TRUE(creature.has_value());
    const QImage image = QImage::fromData(*creature, "PNG");
    EXPECT_GT(image.pixelColor(75, 60).alpha(), 200);
}
