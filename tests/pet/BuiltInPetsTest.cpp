/*
 * Runs the pets named in kBuiltIns through the manifest store, frame library, scene and tray
 * cutter, and checks that what their manifests name can be played and looks right. Most tests go
 * from an event or mood through the pack to an action, from there to a frame set, and then to
 * frames that are counted or compared by pixel. The fixture gives each test a fresh temporary
 * home, so no user folder can stand in for the resources. Two tests also write pictures below the
 * build folder, which stay there after the run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cmath>

#include "pet/MenubarFrames.h"
#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"
#include "pet/PetPackStore.h"
#include "pet/PetScene.h"
#include "pet/PetSceneStill.h"
#include "pet/PetSpritesDebug.h"
#include "pet/PetVitals.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// A pet added here must meet the whole contract below: the required sets, a loop rule for each
// mood, an action for each event and the event table's frame sets.
const QStringList kBuiltIns{"orvik", "anime"};
// The sets every built-in pet shows: the five defaults, and those of the tap and the watching loop.
const QStringList kRequiredSets{"idle", "greet", "celebrate", "alert", "sleep", "petted", "watching"};
const QStringList kMoods{"calm", "happy", "hype", "hungry", "sleepy", "dreamy", "lonely", "focused"};
// Also the count from which a set on disk is complete: FrameSetInventoryTest accepts 8 files and
// refuses 7.
constexpr int kMinFrames = 8;

// Built from the texts used in manifests, by hand: a new event kind has to be added here or the
// tests pass without looking at it. Each text must be one that petEventKindFromText knows, since
// the result is dereferenced unchecked.
QList<PetEventKind> allEvents() {
    QList<PetEventKind> out;
    for (const char* text : {"agent_done", "agent_needs_input", "agent_running", "user_pet", "user_returned",
                             "approval_request", "quota_high", "quota_critical", "rest_nudge", "idle"}) {
        out << *petEventKindFromText(QString::fromLatin1(text));
    }
    return out;
}

// Mean absolute difference of two frames over all four channels, 0 to 255.
double difference(const QImage& a, const QImage& b) {
    // The rows are read as QRgb below, which is only right for a 32-bit layout, so both images are
    // converted first.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Unequal sizes count as the greatest possible difference, which also keeps the loops from
    // reading beyond the smaller image.
    if (x.size() != y.size()) {
        return 255;
    }
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
        }
    }
    // The mean is over channels, not pixels: in a 2x1 image where one pixel differs by 40 in red
    // alone, it is 40 / (4 * 2) = 5. A small movement in a large still frame therefore gives a
    // small number, hence the low thresholds in the tests.
    return sum / (4.0 * x.width() * x.height());
}

// As a member of the fixture, the temporary home exists before a test body starts and goes only
// after the body's own libraries and scenes are gone.
class BuiltInPets : public ::testing::Test {
protected:
    test::TempHome home;  // no data folder: every frame comes from the resources
};

}  // namespace

TEST_F(BuiltInPets, EveryEventAndMoodPlaysAFrameSetThatExists) {
    PetFrameLibrary library;
    for (const QString& pet : kBuiltIns) {
        SCOPED_TRACE(pet.toStdString());
        const auto pack = PetPackStore::load(pet);
        ASSERT_TRUE(pack.has_value()) << "the resources carry the pet's manifest";
        for (const QString& set : kRequiredSets) {
            EXPECT_GE(library.frames(pet, set).size(), kMinFrames) << set.toStdString();
        }
        for (const PetPack::Action& action : pack->actions) {
            // An action and its frame set may have different names, so the id is always looked up
            // through frameSet before frames are asked for.
            EXPECT_GE(library.frames(pet, pack->frameSet(action.id)).size(), kMinFrames)
                << action.id.toStdString();
            // Decoding fills a missing label with the id, so equal texts would mean that the
            // manifest gives no label.
            EXPECT_NE(action.label, action.id) << "every action has a name of its own";
        }
        for (const PetEventKind event : allEvents()) {
            const auto action = pack->actionID(event);
            ASSERT_TRUE(action.has_value()) << petEventKindText(event).toStdString();
            EXPECT_GE(library.frames(pet, pack->frameSet(*action)).size(), kMinFrames)
                << petEventKindText(event).toStdString();
        }

        // The scene's own choices: the loop of every mood, and every reaction plays.
        auto scene = PetScene::create(QSizeF(200, 200));
        scene->setPersona(pet);
        scene->didMove(nullptr);
        for (const QString& mood : kMoods) {
            // loopAction answers "idle" for a mood without a rule, so a missing rule would go
            // unnoticed if only the loop's frames were counted.
            ASSERT_TRUE(pack->hasLoopRule(mood)) << mood.toStdString();
            const QString loop = scene->loopState(mood);
            EXPECT_EQ(loop, pack->loopAction(mood)) << mood.toStdString();
            EXPECT_FALSE(PetVitals::isOneshotOnlyFrameSet(loop, pack)) << mood.toStdString();
            EXPECT_GE(scene->frames(loop).size(), kMinFrames) << mood.toStdString();
        }
        for (const PetEventKind event : allEvents()) {
            // react takes the frame set, not the action id. The optional can be dereferenced here
            // because the loop above has asserted an action for each event.
            EXPECT_TRUE(scene->react(PetActionKind{pack->frameSet(*pack->actionID(event))}))
                << petEventKindText(event).toStdString();
        }
    }
}

TEST_F(BuiltInPets, AgentAndUserEventsPlayWhatFits) {
    struct Case {
        const char* event;
        const char* frameSet;
    };
    // The frame set at the end of the lookup is compared, not the action's id, so a manifest may
    // name its actions as it likes. Two events share "alert": a question from the agent and a
    // request for approval.
    const Case cases[] = {{"agent_done", "celebrate"},   {"agent_needs_input", "alert"},
                          {"approval_request", "alert"}, {"user_pet", "petted"},
                          {"user_returned", "greet"},    {"agent_running", "watching"}};
    for (const QString& pet : kBuiltIns) {
        const auto pack = PetPackStore::load(pet);
        ASSERT_TRUE(pack.has_value());
        for (const Case& c : cases) {
            const auto action = pack->actionID(*petEventKindFromText(c.event));
            ASSERT_TRUE(action.has_value()) << c.event;
            EXPECT_EQ(pack->frameSet(*action), c.frameSet) << pet.toStdString() << " " << c.event;
        }
        // A tired pet sleeps; a hungry one loops something of its own, never the resting idle.
        EXPECT_EQ(pack->loopAction("sleepy"), "sleep");
        EXPECT_NE(pack->loopAction("hungry"), "idle");
    }
}

TEST_F(BuiltInPets, LoopsCloseAndOneShotsEndWhereTheyStarted) {
    PetFrameLibrary library;
    for (const QString& pet : kBuiltIns) {
        const auto pack = PetPackStore::load(pet);
        ASSERT_TRUE(pack.has_value());
        for (const PetPack::Action& action : pack->actions) {
            SCOPED_TRACE((pet + "/" + action.frameSet).toStdString());
            const QList<SpriteTexturePtr> frames = library.frames(pet, action.frameSet);
            ASSERT_GE(frames.size(), kMinFrames);
            QList<QImage> images;
            for (const auto& f : frames) {
                images << f->toImage();
            }
            // A set's own steps are the measure for its wrap, so calm and lively sets are judged
            // alike. With steps between 2 and 6, a loop may wrap by up to 1.5 * 6 = 9, a one-shot
            // by no more than 2. The floor of 0.5 serves one-shots that hold a pose: their
            // smallest step can be 0, which would otherwise demand two identical end frames.
            double largestStep = 0;
            double smallestStep = 255;
            for (qsizetype i = 1; i < images.size(); ++i) {
                const double d = difference(images[i - 1], images[i]);
                largestStep = std::max(largestStep, d);
                smallestStep = std::min(smallestStep, d);
            }
            // Neighbouring frames may be equal while a pose is held, so only the largest step has
            // to show movement.
            EXPECT_GT(largestStep, 0.05) << "the frames move";
            const double wrap = difference(images.last(), images.first());
            if (action.loop) {
                // From the last frame back to the first is a step like any other, not a jump.
                EXPECT_LE(wrap, 1.5 * largestStep);
                EXPECT_GT(wrap, 0) << "a loop does not repeat its first frame at its end";
            } else {
                // A one-shot ends on the pose it started from, so the loop takes over without a jump.
                EXPECT_LE(wrap, std::max(smallestStep, 0.5));
            }
        }
    }
}

TEST_F(BuiltInPets, PicturesOfEveryMoodAreKeptAsArtifacts) {
    // Below the build folder and not in the temporary home, so the pictures can still be looked at
    // after the test.
    const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/pets";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const QString& pet : kBuiltIns) {
        QList<QImage> stills;
        // The order matters: the comparisons after the loop pick by position, 0 for calm, 2 for
        // hungry and 3 for sleepy.
        for (const QString mood : {"calm", "happy", "hungry", "sleepy", "celebrate", "alert"}) {
            const QString file = QStringLiteral("%1/scene-%2-%3.png").arg(dir, pet, mood);
            ASSERT_TRUE(writePetSceneStill(mood, file, pet)) << file.toStdString();
            // Read back from the file, so the checks cover the saved picture with its alpha
            // channel.
            const QImage still(file);
            ASSERT_FALSE(still.isNull());
            // The pet stands in the middle, drawn; the corners stay clear.
            EXPECT_GT(still.pixelColor(still.width() / 2, still.height() / 2).alpha(), 200)
                << file.toStdString();
            EXPECT_EQ(still.pixelColor(0, 0).alpha(), 0) << file.toStdString();
            stills << still;
        }
        // Moods show differently, not the same picture six times.
        EXPECT_GT(difference(stills[0], stills[3]), 1.0) << "calm and sleepy";
        EXPECT_GT(difference(stills[0], stills[2]), 1.0) << "calm and hungry";

        const QString sheet = QStringLiteral("%1/menubar-%2.png").arg(dir, pet);
        const QString line = PetSpritesDebug::menubarModeOutput(pet, sheet).text;
        EXPECT_TRUE(line.startsWith("[MENUBAR] 16 frames")) << line.toStdString();
        EXPECT_FALSE(QImage(sheet).isNull());
    }
}

TEST_F(BuiltInPets, PicturesOfEveryReactionMidwayAreKeptAsArtifacts) {
    const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/pets";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QSize size(150, 140);
    for (const QString& pet : kBuiltIns) {
        for (const QString set : {"greet", "celebrate", "alert", "petted"}) {
            // Each reaction gets a new scene, so the picture at rest cannot show the tail of the
            // gesture before it.
            auto scene = PetScene::create(QSizeF(size));
            scene->setPersona(pet);
            scene->didMove(nullptr);
            const QImage rest = scene->render(size);
            ASSERT_TRUE(scene->react(PetActionKind{set}));
            // Time is moved by hand, so the pose reached does not depend on how fast the machine
            // is.
            scene->advance(0.35);  // about the middle of the gesture
            const QImage midway = scene->render(size);
            EXPECT_GT(difference(rest, midway), 0.5) << (pet + "/" + set).toStdString();
            EXPECT_TRUE(midway.save(QStringLiteral("%1/reaction-%2-%3.png").arg(dir, pet, set)));
        }
    }
}

TEST_F(BuiltInPets, FrameReportListsEverySetWithItsCount) {
    const QString report = PetSpritesDebug::report("orvik");
    const QStringList lines = report.split('\n');
    // Keeps the fixed indexes below in range. The exact counts are part of the check: art with
    // another number of frames needs these lines changed too. disk=0 holds because the temporary
    // home has no frames.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], "persona=orvik");
    // The five defaults first, in their order, then the pet's other sets by name.
    EXPECT_EQ(lines[1], "  idle: 16 frames (disk=0)");
    EXPECT_EQ(lines[2], "  celebrate: 28 frames (disk=0)");
    EXPECT_TRUE(lines[3].startsWith("  alert: "));
    EXPECT_TRUE(lines[4].startsWith("  sleep: "));
    EXPECT_TRUE(lines[5].startsWith("  greet: "));
    // Looked for anywhere in the report, since another set added to the pet may shift these lines.
    EXPECT_TRUE(report.contains("  petted: 18 frames (disk=0)")) << report.toStdString();
    EXPECT_TRUE(report.contains("  watching: 32 frames (disk=0)")) << report.toStdString();
}

TEST_F(BuiltInPets, TrayFramesCutAtBuildAreTheOnesTheProgramCuts) {
    for (const QString& pet : kBuiltIns) {
        // The same sampled list goes both ways: builtCoarse looks up the pictures made at build
        // time, coarseFrames cuts them anew from the files.
        const QStringList files = MenubarFrames::sample(MenubarFrames::framePaths(pet));
        ASSERT_FALSE(files.isEmpty()) << pet.toStdString();
        const auto built = MenubarFrames::builtCoarse(pet, files);
        ASSERT_TRUE(built.has_value()) << pet.toStdString();
        const QList<QImage> cut = MenubarFrames::coarseFrames(MenubarFrames::readFrames(files));
        ASSERT_EQ(built->size(), cut.size()) << pet.toStdString();
        for (qsizetype i = 0; i < cut.size(); ++i) {
            // QImage equality has no tolerance, unlike difference(), so a change to the cutting
            // must reach the build-time pictures as well.
            EXPECT_EQ(built->at(i), cut[i]) << pet.toStdString() << " frame " << i;
        }
        // Not for other files: a part of the set, or the same names in the user's own folder.
        EXPECT_FALSE(MenubarFrames::builtCoarse(pet, files.mid(1)).has_value());
        // Only paths are made here, no files: the same file names under another folder must not be
        // enough for a match.
        QStringList own;
        for (const QString& file : files) {
            own << OrvikSprites::diskDir(pet, "idle") + '/' + QFileInfo(file).fileName();
        }
        EXPECT_FALSE(MenubarFrames::builtCoarse(pet, own).has_value());
    }
}
