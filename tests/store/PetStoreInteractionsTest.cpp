/*
 * Calls the store's care, persona and appearance methods one by one and checks what they leave in
 * the companion state, the saved settings, the recording pet and the requests to the cloud. What a
 * pet can play or say depends on the files a test puts in the private home, so these are written
 * before the store is made or the pet is selected. Bubble times and tap spacing move only when the
 * test advances the clock, while cloud reports are awaited with spinUntil. Most tests compare the
 * reply text, because it shows which of several possible lines won.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include "cloud/OrvikAPI.h"
#include "companion/LinePack.h"
#include "companion/Personas.h"
#include "companion/PetCare.h"
#include "companion/PetProfile.h"
#include "core/SettingKeys.h"
#include "platform/UserDefaults.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FrameSet.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

using test::settle;
using test::spinUntil;

// The store's care and persona calls against the real desktop pet, in a private home with a hand-driven clock
// and a loopback cloud. Custom pets without lines.json have no tap lines, so the fallbacks show.
class PetInteractions : public test::StoreFixture {
protected:
    PetInteractions() : StoreFixture(5) { quietDesktop(); }
    // Runs before the base fixture is torn down, so the store goes and its pending work is drained
    // while the clock, cloud and home it uses still exist.
    ~PetInteractions() override {
        recordingPet.setVisible(false);
        store.reset();
        settle();
    }

    // The pet is shown, so its scene has a sprite to play actions on.
    PetStore& makeStore(const QString& personaId = "custom-quiet", bool shown = true) {
        // The custom list and the selected id must be in place before the store is built, because
        // it takes its persona from them. The call replaces the whole list, so a test with two
        // custom pets sets it again afterwards.
        if (personaId.startsWith("custom-")) {
            OrvikPersona custom{personaId, "小测", 2, "安静", std::nullopt};
            Personas::setCustoms({custom});
        }
        SettingKeys::selectedPersona.write(personaId);
        StoreFixture::makeStore();
        if (shown) {
            recordingPet.show();
        }
        return *store;
    }

    void writeFrames(const QString& petId, const QString& frameSet, int count) {
        test::writeFrameSet(home, petId, frameSet, count);
    }
};

}  // namespace

TEST_F(PetInteractions, TapRaisesNeedsCountsAndSpeaksAtMostEverySixSeconds) {
    UserDefaults::shared().set(SettingKeys::careFeedCount.name, 3);  // no milestone for the next taps
    PetStore& s = makeStore("custom-quiet", false);
    // The order is belly, energy, affinity, bond. One tap adds 2 to energy (40 to 42) and 3 to
    // bond (10 to 13), lifts affinity from 99 only to its limit of 100, and leaves belly at 50.
    s.companion().setNeeds(Needs{50, 40, 99, 10});
    s.petTapped();
    EXPECT_TRUE(recordingPet.shown);  // a tap brings the pet back
    EXPECT_EQ(recordingPet.hearts, 1);
    EXPECT_EQ(s.companion().needs().affinity, 100);  // capped
    EXPECT_EQ(s.companion().needs().bond, 13);
    EXPECT_EQ(s.companion().needs().energy, 42);
    EXPECT_EQ(s.companion().needs().belly, 50);
    EXPECT_EQ(UserDefaults::shared().number(SettingKeys::carePetCount.name), 1);
    EXPECT_EQ(s.companion().reply(), "摸摸～");  // no frames and no tap lines

    // 3 s later: the needs rise and the tap counts, but it says nothing of its own.
    s.companion().setReply("");
    // The reply was emptied just before, so whatever is found after this tap was set by it.
    clock.advance(3s);
    s.petTapped();
    EXPECT_EQ(UserDefaults::shared().number(SettingKeys::carePetCount.name), 2);
    EXPECT_EQ(s.companion().needs().bond, 16);
    // With no line of its own for this tap, the notice about missing frames is what stays in the
    // bubble.
    EXPECT_EQ(s.companion().reply(), "还没有任何可播动作帧");

    // 3 s + 4 s makes 7 s since the first tap, but only 4 s since the quiet one. That it speaks
    // again shows that a quiet tap does not restart the six seconds.
    clock.advance(4s);  // more than 6 s after the last speaking tap
    s.petTapped();
    EXPECT_EQ(s.companion().reply(), "摸摸～");
}

TEST_F(PetInteractions, NoFramesLineClearsLikeAnyLineAndNeverOutlastsALaterOne) {
    UserDefaults::shared().set(SettingKeys::careFeedCount.name, 3);  // no milestone line
    PetStore& s = makeStore("custom-quiet", false);
    s.petTapped();  // speaking tap: "摸摸～"
    clock.advance(3s);
    s.petTapped();  // quiet tap: only the no-frames line
    ASSERT_EQ(s.companion().reply(), "还没有任何可播动作帧");
    // The notice has to clear by itself, although no spoken line follows to replace it.
    clock.advance(7s);  // past the bubble's dwell
    EXPECT_EQ(s.companion().reply(), "");

    // A line said after it keeps its own full dwell.
    clock.advance(1s);
    // By now 11 s have passed since the first tap, so this one speaks too, and the next line
    // replaces its text at the same clock time. That text is still there 5 s later and gone at 7
    // s.
    s.petTapped();
    s.say("等你拍板");
    clock.advance(5s);
    EXPECT_EQ(s.companion().reply(), "等你拍板");
    clock.advance(2s);
    EXPECT_EQ(s.companion().reply(), "");
}

// Unlike the tests above, this one stores no feed count, so the tap is the very first interaction
// and reaches the milestone. Both idle and greet have frames; the tap picks greet.
TEST_F(PetInteractions, TapWithAnActionPlaysItAndAnnouncesTheFirstMilestone) {
    writeFrames("custom-quiet", "idle", 3);
    writeFrames("custom-quiet", "greet", 3);
    PetStore& s = makeStore();
    // Drops anything recorded while the pet was brought up, so the list holds just the tap's
    // action.
    recordingPet.reactions.clear();
    s.petTapped();
    EXPECT_EQ(recordingPet.reactions, QStringList{"greet"});
    EXPECT_EQ(s.companion().reply(), "第一次互动");
}

TEST_F(PetInteractions, TapMilestoneLinePassesTheGateLikeAnyUnaskedLine) {
    LinePack lines;
    lines.petted = QStringList{"蹭蹭"};
    // Written before the store is made, since the lines are loaded together with the persona.
    home.write(".orvik/pets/custom-quiet/lines.json", lines.encode());
    PetStore& s = makeStore();
    // The first tap: its own line passes the gate, so the first milestone right after it is held back by
    // the gate's shortest gap between two lines.
    s.petTapped();
    EXPECT_EQ(s.companion().reply(), "蹭蹭");
    // A single entry shows that the milestone was neither shown nor recorded as said; had it
    // passed, it would be the second one here.
    ASSERT_EQ(s.gate().recent.size(), 1);
    EXPECT_EQ(s.gate().recent.first().text, "蹭蹭");
}

TEST_F(PetInteractions, FeedAndRestRaiseNeedsAndReportToTheCloud) {
    PetStore& s = makeStore();
    cloud.quota = QJsonObject{{"conversationsRemaining", 3}, {"interactionsRemaining", 2}};
    // Feeding takes belly from 90 to its limit of 100, energy from 50 to 56 and affinity from 60
    // to 62; bond stays at 5. The rest further down then adds 22 to that energy, giving 78.
    s.companion().setNeeds(Needs{90, 50, 60, 5});
    s.feed();
    EXPECT_EQ(s.companion().needs().belly, 100);
    EXPECT_EQ(s.companion().needs().energy, 56);
    EXPECT_EQ(s.companion().needs().affinity, 62);
    EXPECT_EQ(s.companion().needs().bond, 5);
    EXPECT_EQ(s.companion().reply(), "吃饱啦");
    EXPECT_EQ(UserDefaults::shared().number(SettingKeys::careFeedCount.name), 1);
    // Waits for the request and for the quota as well: the request is counted before its answer
    // has been taken in, so the count alone could let the quota check run too early.
    spinUntil([&] {
        return cloud.count("/api/interaction") == 1 && s.account().quota().interactionsRemaining == 2;
    });
    EXPECT_EQ(cloud.lastBody("/api/interaction").value("type").toString(), "feed");
    EXPECT_EQ(s.account().quota().interactionsRemaining, 2);

    s.rest();
    EXPECT_EQ(s.companion().needs().energy, 78);
    spinUntil([&] { return cloud.count("/api/interaction") == 2; });
    EXPECT_EQ(cloud.lastBody("/api/interaction").value("type").toString(), "sleep");

    // A refused report changes nothing and shows nothing.
    cloud.refuseNext("/api/interaction", 500);
    s.companion().setReply("");
    s.rest();
    spinUntil([&] { return cloud.count("/api/interaction") == 3; });
    // The count goes up when the request arrives; settling lets the refusal reach the store before
    // the quota is compared.
    settle();
    EXPECT_EQ(s.account().quota().interactionsRemaining, 2);
}

TEST_F(PetInteractions, FallbackTextsWhenNothingCanPlay) {
    writeFrames("custom-idle", "idle", 3);
    PetStore& s = makeStore("custom-idle");
    recordingPet.reactions.clear();
    // The only action with frames is "idle": rest plays it; nothing is left for a trick.
    s.rest();
    EXPECT_EQ(recordingPet.reactions, QStringList{"idle"});
    s.playRandomPetAction();
    EXPECT_EQ(s.companion().reply(), "没有可表演的动作");
    clock.advance(7s);  // the bubble clears after the dwell time
    EXPECT_EQ(s.companion().reply(), "");

    // Asking for one action by name reports failure through the return value and also tells the
    // user which action has no frames.
    EXPECT_FALSE(s.playPetAction("wave"));
    EXPECT_EQ(s.companion().reply(), "「wave」没有动画帧（生成时可能失败了）");
}

// Idle has frames too but is not chosen as a trick, as the test before shows. That leaves spin as
// the one candidate, so the random choice has a fixed result.
TEST_F(PetInteractions, RandomTrickPlaysAnActionWithALine) {
    writeFrames("custom-tricks", "idle", 3);
    writeFrames("custom-tricks", "spin", 3);
    // The label from the manifest goes into the spoken line, while the pet itself is given the id.
    home.write(".orvik/pets/custom-tricks/manifest.json",
               R"({"id": "custom-tricks", "actions": [{"id": "spin", "label": "转圈"}]})");
    PetStore& s = makeStore("custom-tricks");
    recordingPet.reactions.clear();
    s.playRandomPetAction();
    EXPECT_EQ(recordingPet.reactions, QStringList{"spin"});
    EXPECT_EQ(s.companion().reply(), "来，看我「转圈」！");
}

TEST_F(PetInteractions, ScaleAndOpacityAreClampedAndStored) {
    PetStore& s = makeStore();
    // Pairs of the asked and the kept value: 3 is cut to 2.4, 0.5 is raised to 0.8, and 1.7 lies
    // inside the range and stays.
    const std::tuple<double, double> scales[] = {{3, 2.4}, {0.5, 0.8}, {1.7, 1.7}};
    for (const auto& [asked, kept] : scales) {
        s.setPetScale(asked);
        EXPECT_DOUBLE_EQ(s.companion().petScale(), kept);
        // The setting holds the clamped number, not the one asked for.
        EXPECT_EQ(UserDefaults::shared().number(SettingKeys::petScale.name), kept);
    }
    // The lower bound is 0.3, so even a request for 0 leaves the pet visible; 1.5 is cut to 1.0.
    s.setPetOpacity(0);
    EXPECT_DOUBLE_EQ(s.companion().petOpacity(), 0.3);
    EXPECT_EQ(UserDefaults::shared().number(SettingKeys::petOpacity.name), 0.3);
    s.setPetOpacity(1.5);
    EXPECT_DOUBLE_EQ(s.companion().petOpacity(), 1.0);
}

TEST_F(PetInteractions, PersonaSwitchAndCustomEdits) {
    PetStore& s = makeStore();
    // Gives the chat something to lose, so the empty list below proves that switching the persona
    // clears it.
    s.chat().setMessages({ChatMessage{QUuid::createUuid(), ChatMessage::Role::user, "hi"}});
    s.setPersona(Personas::anime());
    EXPECT_EQ(s.companion().persona().id, "anime");
    EXPECT_EQ(UserDefaults::shared().string(SettingKeys::selectedPersona.name), "anime");
    EXPECT_EQ(recordingPet.persona, "anime");
    EXPECT_TRUE(s.chat().messages().isEmpty());

    // Editing a pet that is not the current one leaves the current one alone.
    s.renameCustomPersona("custom-quiet", "新名字");
    EXPECT_EQ(s.companion().persona().id, "anime");
    EXPECT_EQ(Personas::customs().first().name, "新名字");

    // Takes the entry fresh from the list, with its new name. From here on the edited pet is the
    // current one, so an edit has to reach the live persona as well as the stored list.
    s.setPersona(Personas::customs().first());
    s.renameCustomPersona("custom-quiet", "又改了");
    EXPECT_EQ(s.companion().persona().name, "又改了");
    s.updateCustomCharacter("custom-quiet", "爱说话");
    EXPECT_EQ(s.companion().persona().character, "爱说话");
}

namespace {

// Reads the character text from the persona context held by the API object. A missing context
// gives an empty string, so a comparison fails instead of dereferencing nothing.
QString characterSent(PetStore& s) {
    return s.api().personaDict().value_or(QJsonObject()).value("character").toString();
}

}  // namespace

TEST_F(PetInteractions, PersonaSwitchLoadsThatPetsProfileVoiceLinesAndContext) {
    PetStore& s = makeStore();
    const OrvikPersona quiet = s.companion().persona();
    const OrvikPersona loud{"custom-loud", "小闹", 2, "爱说话", std::nullopt};
    // The list is replaced as a whole, so the current pet has to be named again beside the new
    // one.
    Personas::setCustoms({quiet, loud});
    PetProfile profile;
    profile.tone = "活泼";
    ASSERT_TRUE(PetProfileStore::save(profile, loud.id));
    VoiceProfile voice;
    voice.provider = VoiceProvider::system;
    voice.voiceId = "zh-9";
    ASSERT_TRUE(VoiceProfileStore::save(voice, loud.id));
    LinePack lines;
    lines.petted = QStringList{"嘿嘿"};
    home.write(".orvik/pets/custom-loud/lines.json", lines.encode());

    s.setPersona(loud);
    EXPECT_EQ(s.companion().profile(), profile);
    EXPECT_EQ(s.companion().voiceProfile(), voice);
    EXPECT_EQ(s.companion().linePack(), lines);
    // The context joins the persona's own character and the addendum made from its profile, in
    // that order.
    EXPECT_EQ(characterSent(s), "爱说话" + profile.characterAddendum());

    // Back to a pet with none of these files: nothing of the other pet stays.
    s.setPersona(quiet);
    EXPECT_EQ(s.companion().profile(), PetProfile());
    // Compared with a fresh load, since that defines which voice a pet without a stored one gets.
    EXPECT_EQ(s.companion().voiceProfile(), VoiceProfileStore::load(quiet.id));
    // Makes the line above meaningful: if the default equalled the other pet's voice, a voice left
    // over from the switch would go unnoticed.
    EXPECT_NE(s.companion().voiceProfile(), voice);
    EXPECT_EQ(s.companion().linePack(), std::nullopt);
    EXPECT_EQ(characterSent(s), "安静");
}

TEST_F(PetInteractions, ProfileEditRebuildsThePersonaContextAndIsKept) {
    PetStore& s = makeStore();
    EXPECT_EQ(characterSent(s), "安静");
    PetProfile edited;
    edited.userTitle = "老板";
    // One call has to update three places: the companion state, the persona context for the API
    // and the profile on disk.
    s.saveProfileEdits(edited);
    EXPECT_EQ(s.companion().profile(), edited);
    EXPECT_EQ(characterSent(s), "安静" + edited.characterAddendum());
    EXPECT_EQ(PetProfileStore::load("custom-quiet"), edited);
}

TEST_F(PetInteractions, DemoTapOnlyForExactlyOne) {
    // Near misses: a word that reads as true, and a 1 with a trailing space, which must not be
    // trimmed into a match.
    for (const char* value : {"true", "1 "}) {
        test::ScopedEnv demo("ORVIK_DEMO_PET", QByteArray(value));
        makeStore("custom-quiet", false);
        // Well past the moment of the demo tap, which the second half of the test places between
        // 2.9 s and 3.1 s.
        clock.advance(4s);
        EXPECT_FALSE(UserDefaults::shared().number(SettingKeys::carePetCount.name).has_value()) << value;
        // Dropped within the round, before the variable is restored, so no store from one value
        // lives on into the next.
        store.reset();
    }
    test::ScopedEnv demo("ORVIK_DEMO_PET", QByteArray("1"));
    makeStore("custom-quiet", false);
    EXPECT_FALSE(recordingPet.shown);
    // Still no tap at 2900 ms; another 200 ms brings the time to 3100 ms, and by then the tap has
    // been counted and has shown the hidden pet.
    clock.advance(2900ms);
    EXPECT_FALSE(UserDefaults::shared().number(SettingKeys::carePetCount.name).has_value());
    clock.advance(200ms);
    EXPECT_EQ(UserDefaults::shared().number(SettingKeys::carePetCount.name), 1);
    EXPECT_TRUE(recordingPet.shown);
}

TEST_F(PetInteractions, DeletingACustomPetSelectsWhatTheSelectionBecame) {
    const OrvikPersona other{"custom-other", "另一只", 2, "", std::nullopt};
    PetStore& s = makeStore("custom-quiet", false);
    Personas::setCustoms({Personas::customs().first(), other});
    s.setPersona(Personas::customs().first());
    // The folder is created by hand, so that its removal with the pet can be observed.
    QDir().mkpath(home.file(".orvik/pets/custom-other"));

    s.deleteCustomPersona("custom-other");
    EXPECT_EQ(s.companion().persona().id, "custom-quiet");
    EXPECT_FALSE(QDir(home.file(".orvik/pets/custom-other")).exists());

    // Removing the selected pet falls back to the built-in one, and the desktop pet has to follow;
    // removing the other pet above left the selection alone.
    s.deleteCustomPersona("custom-quiet");
    EXPECT_EQ(s.companion().persona().id, "orvik");
    EXPECT_EQ(recordingPet.persona, "orvik");
    EXPECT_TRUE(Personas::customs().isEmpty());
    // A built-in pet is never removed.
    s.deleteCustomPersona("orvik");
    EXPECT_EQ(s.companion().persona().id, "orvik");
}

TEST_F(PetInteractions, ShowingTheDesktopPetWritesNoSetting) {
    PetStore& s = makeStore("custom-quiet", false);
    s.showDesktopPet();
    EXPECT_TRUE(recordingPet.shown);
    // Being visible and the stored switch are separate: the pet is on screen while the setting
    // still reads false.
    EXPECT_FALSE(SettingKeys::desktopPet.read());
}

TEST_F(PetInteractions, FillingThePetWithoutAPictureIsRefusedAndLeavesARunningJobAlone) {
    PetStore& s = makeStore("custom-quiet", false);
    // A progress text is enough to represent a running job. This pet has no picture on disk, so
    // the fill is refused, and the refusal may set the error but must not touch this text.
    s.creation().setGenProgress(QStringLiteral("生成中"));
    s.fillMissingAnimations("custom-quiet");
    EXPECT_EQ(s.creation().genError(), "找不到这只宠物的形象图，无法补全。请重新上传参考图生成。");
    EXPECT_EQ(s.creation().genProgress(), "生成中");
}
