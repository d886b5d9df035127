// The store's side of looking after the pet: tapping, feeding and resting it, making it perform, switching
// and editing personas, and the desktop pet's size and opacity.

#include <algorithm>
#include <cmath>

#include "cloud/OrvikAPI.h"
#include "companion/LocalBrain.h"
#include "companion/Personas.h"
#include "companion/PetCare.h"
#include "core/SettingKeys.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/PetStore.h"
#include "store/VisiblePet.h"
#include "voice/VoiceProfileStore.h"

namespace orvik {

namespace {

// Turns care of the pet into raised needs, a played action, a line and, for feeding and rest, a
// report to the cloud. Each of the three copies the needs, raises them, writes them back and only
// then lets PetCare remember them, because that call reads the stored values. Actions are chosen
// from preference lists and end in playPetAction, which puts up a line when the pet cannot
// perform. setPersona is the full switch between pets, while renaming and character edits only
// refresh the persona in place.
const QStringList kTapActions{"petted", "greet", "celebrate", "watching", "alert"};
const QStringList kFeedActions{"celebrate", "greet", "petted", "alert"};
const QStringList kRestActions{"sleep", "idle"};

// Taps closer together than this raise the needs but say nothing.
constexpr qint64 kTapLineGapMs = 6000;

// Needs are capped at 100: 98 raised by 4 gives 100, not 102. There is no lower bound here.
double raised(double value, double by) {
    return std::min(100.0, value + by);
}

// The cloud hears of feeding and rest; its answer only refreshes the quota, and any failure goes unnoticed.
QCoro::Task<> reportInteraction(PetStore* store, QString type) {
    // The callers do not await this task, so it may still be waiting when the store goes. The
    // check has to come before the store is touched again.
    const ResumeCheck check(store);
    const Result<StateResp> answer = co_await store->api().interact(type);
    if (!check.stopped() && answer) {
        store->account().setQuota(answer->quota);
    }
}

}  // namespace

void PetStore::petTapped() {
    if (pet_) {
        pet_->show();
    }
    const bool played = playPetActionPreferring(kTapActions);
    if (pet_) {
        pet_->emitHearts();
    }

    Needs next = companion_.needs();
    next.affinity = raised(next.affinity, 4);
    next.bond = raised(next.bond, 3);
    next.energy = raised(next.energy, 2);
    companion_.setNeeds(next);
    const QDateTime now = Clock::shared().now();
    PetCare::recordPet();
    PetCare::rememberNeeds(companion_.needs(), now);

    // The first tap has no earlier time and may speak. The time is stored only when this branch
    // runs, so quick taps do not extend the silence: with taps at 0, 4 and 7 seconds, the second
    // is silent and the third speaks, 7000 ms after the first. A gap of exactly 6000 ms is still
    // silent.
    if (!companion_.lastPetTap().isValid() || companion_.lastPetTap().msecsTo(now) > kTapLineGapMs) {
        const QString line = LocalBrain::pettedLine(companion_.linePack());
        if (!line.isEmpty()) {
            proactiveLine(line);
        } else if (!played) {
            companion_.setReply(QStringLiteral("摸摸～"));
        }
        companion_.setLastPetTap(now);
    }
    // Outside the gap test, so a milestone is told even when the tap itself is too soon for a
    // line.
    if (const auto milestone = PetCare::consumeMilestoneIfAny()) {
        proactiveLine(*milestone);
    }
    refreshPetMoodOnly();
}

void PetStore::feed() {
    if (pet_) {
        pet_->show();
    }
    Needs next = companion_.needs();
    next.belly = raised(next.belly, 18);
    next.energy = raised(next.energy, 6);
    next.affinity = raised(next.affinity, 2);
    companion_.setNeeds(next);
    PetCare::recordFeed();
    PetCare::rememberNeeds(companion_.needs(), Clock::shared().now());
    const bool played = playPetActionPreferring(kFeedActions);
    if (pet_) {
        pet_->emitHearts();
    }
    // A failed play has already put up a line about absent frames; this one replaces it.
    if (!played) {
        companion_.setReply(QStringLiteral("吃饱啦"));
    }
    refreshPetMoodOnly();
    reportInteraction(this, QStringLiteral("feed"));
}

void PetStore::rest() {
    if (pet_) {
        pet_->show();
    }
    Needs next = companion_.needs();
    next.energy = raised(next.energy, 22);
    companion_.setNeeds(next);
    PetCare::rememberNeeds(companion_.needs(), Clock::shared().now());
    const bool played = playPetActionPreferring(kRestActions);
    if (!played) {
        companion_.setReply(QStringLiteral("眯一会儿～"));
    }
    refreshPetMoodOnly();
    reportInteraction(this, QStringLiteral("sleep"));
}

// Returns true only when the pet accepted the action. Otherwise the name is turned into a menu
// label for the reply, with a match by frame set going before one by id. Without a pet or a match,
// the name itself is shown.
bool PetStore::playPetAction(const QString& name) {
    if (pet_ && pet_->react(PetActionKind{name})) {
        return true;
    }
    QString label = name;
    const QList<PetMenuAction> catalog = pet_ ? pet_->catalogActions() : QList<PetMenuAction>();
    const auto byFrameSet = std::find_if(catalog.begin(), catalog.end(),
                                         [&](const PetMenuAction& a) { return a.frameSet == name; });
    const auto byId =
        std::find_if(catalog.begin(), catalog.end(), [&](const PetMenuAction& a) { return a.id == name; });
    if (byFrameSet != catalog.end()) {
        label = byFrameSet->label;
    } else if (byId != catalog.end()) {
        label = byId->label;
    }
    companion_.setReply(QStringLiteral("「") + label + QStringLiteral("」没有动画帧（生成时可能失败了）"));
    scheduleBubbleClear();
    return false;
}

// Takes the first name in the list's order that has frames, whether it matches a frame set or an
// id. If none does, any action other than idle is preferred, and idle is played only when nothing
// else has frames.
bool PetStore::playPetActionPreferring(const QStringList& prefer) {
    QList<PetMenuAction> withFrames;
    for (const PetMenuAction& a : pet_ ? pet_->catalogActions() : QList<PetMenuAction>()) {
        if (a.hasFrames) {
            withFrames << a;
        }
    }
    for (const QString& name : prefer) {
        const bool available = std::any_of(withFrames.begin(), withFrames.end(), [&](const PetMenuAction& a) {
            return a.frameSet == name || a.id == name;
        });
        if (available) {
            return playPetAction(name);
        }
    }
    if (withFrames.isEmpty()) {
        // Cleared like any other line, so it neither stays for good nor outlasts what is said next.
        companion_.setReply(QStringLiteral("还没有任何可播动作帧"));
        scheduleBubbleClear();
        return false;
    }
    const auto notIdle = std::find_if(withFrames.begin(), withFrames.end(), [](const PetMenuAction& a) {
        return a.frameSet != QLatin1String("idle");
    });
    return playPetAction(notIdle != withFrames.end() ? notIdle->frameSet : withFrames.first().frameSet);
}

void PetStore::playRandomPetAction() {
    QList<PetMenuAction> candidates;
    for (const PetMenuAction& a : pet_ ? pet_->catalogActions() : QList<PetMenuAction>()) {
        if (a.hasFrames && a.frameSet != QLatin1String("idle")) {
            candidates << a;
        }
    }
    if (candidates.isEmpty()) {
        companion_.setReply(QStringLiteral("没有可表演的动作"));
        scheduleBubbleClear();
        return;
    }
    // The empty list has returned above, so the upper bound is at least 0. With three candidates
    // the index runs from 0 to 2.
    const PetMenuAction pick = candidates.at(Random::between(0, int(candidates.size()) - 1));
    if (playPetAction(pick.frameSet)) {
        proactiveLine(QStringLiteral("来，看我「") + pick.label + QStringLiteral("」！"));
    }
}

void PetStore::playMenuAction(const QString& frameSet, const QString& title, bool hasFrames) {
    if (frameSet.isEmpty()) {
        companion_.setReply(QStringLiteral("动作参数丢失"));
        return;
    }
    if (!hasFrames) {
        companion_.setReply(QStringLiteral("「") + title + QStringLiteral("」还没生成动画帧"));
        return;
    }
    (void)playPetAction(frameSet);
}

// The persona and its voice profile change within one call, with no suspension between them.
// enrollClone relies on this when it compares the persona's id and then edits the voice profile in
// memory.
void PetStore::setPersona(const OrvikPersona& persona) {
    companion_.setPersona(persona);
    SettingKeys::selectedPersona.write(persona.id);
    companion_.setProfile(PetProfileStore::load(persona.id));
    applyPersonaContext();
    if (pet_) {
        pet_->setPersona(persona.id);
    }
    loadLinePack();
    companion_.setVoiceProfile(VoiceProfileStore::load(persona.id));
    // Emptied at once, because pullChatHistory leaves the messages alone when there is no session
    // or the request fails, and the previous pet's chat would stay on show.
    chat_.setMessages({});
    pullChatHistory(persona.id);  // runs on by itself; a newer switch's history simply replaces this one's
}

void PetStore::renameCustomPersona(const QString& id, const QString& name) {
    Personas::rename(id, name);
    if (companion_.persona().id == id) {
        if (const auto updated = Personas::find(id)) {
            // Only the persona is replaced. Going through PetStore::setPersona would also empty
            // the chat.
            companion_.setPersona(*updated);
        }
    }
}

void PetStore::updateCustomCharacter(const QString& id, const QString& character) {
    Personas::updateCharacter(id, character);
    if (companion_.persona().id == id) {
        if (const auto updated = Personas::find(id)) {
            companion_.setPersona(*updated);
        }
        applyPersonaContext();  // the next chat speaks with the new character
    }
}

void PetStore::saveProfileEdits(const PetProfile& profile) {
    companion_.setProfile(profile);
    (void)PetProfileStore::save(
        profile,
        companion_.persona().id);  // a failed write keeps the old file; memory has the edit
    applyPersonaContext();
}

void PetStore::deleteCustomPersona(const QString& id) {
    Personas::deleteCustom(id);
    // The selection is read after the deletion, and the full switch runs whichever pet was
    // removed.
    setPersona(Personas::selected());
}

void PetStore::showDesktopPet() {
    if (pet_) {
        pet_->show();
    }
}

void PetStore::setPetScale(double scale) {
    // NaN compares false with any limit, so it is exchanged for the current scale before bounding.
    // The same bounded value is shown and stored.
    const double kept = SettingKeys::petScale.bounded(std::isnan(scale) ? companion_.petScale() : scale);
    companion_.setPetScale(kept);
    SettingKeys::petScale.write(kept);
}

void PetStore::setPetOpacity(double opacity) {
    // As with the scale, NaN keeps the current opacity.
    const double kept =
        SettingKeys::petOpacity.bounded(std::isnan(opacity) ? companion_.petOpacity() : opacity);
    companion_.setPetOpacity(kept);
    SettingKeys::petOpacity.write(kept);
}

}  // namespace orvik
