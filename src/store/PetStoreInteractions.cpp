// The store's side of looking after the pet: tapping, feeding and resting it, making it perform, switching
// and editing personas, and the desktop pet's size and opacity.

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "cloud/OrvikAPI.h"
#include "companion/LocalBrain.h"
#include "companion/Personas.h"
#include "companion/PetCare.h"
#include "core/SettingKeys.h"
#include "desktop/DesktopPetController.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/PetStore.h"
#include "voice/VoiceProfileStore.h"

namespace orvik {

namespace {

const QStringList kTapActions{"petted", "greet", "celebrate", "watching", "alert"};
const QStringList kFeedActions{"celebrate", "greet", "petted", "alert"};
const QStringList kRestActions{"sleep", "idle"};

// Taps closer together than this raise the needs but say nothing.
constexpr qint64 kTapLineGapMs = 6000;

double raised(double value, double by) {
    return std::min(100.0, value + by);
}

// The cloud hears of feeding and rest; its answer only refreshes the quota, and any failure goes unnoticed.
QCoro::Task<> reportInteraction(QPointer<PetStore> store, QString type) {
    if (!store) {
        co_return;
    }
    const Result<StateResp> answer = co_await store->api().interact(type);
    if (store && answer) {
        store->setQuota(answer->quota);
    }
}

}  // namespace

void PetStore::petTapped() {
    auto& pet = DesktopPetController::shared();
    pet.show();
    const bool played = playPetActionPreferring(kTapActions);
    pet.emitHearts();

    Needs next = needs_;
    next.affinity = raised(next.affinity, 4);
    next.bond = raised(next.bond, 3);
    next.energy = raised(next.energy, 2);
    setNeeds(next);
    const QDateTime now = Clock::shared().now();
    PetCare::recordPet();
    PetCare::rememberNeeds(needs_, now);

    if (!lastPetTap_.isValid() || lastPetTap_.msecsTo(now) > kTapLineGapMs) {
        const QString line = LocalBrain::pettedLine(linePack_);
        if (!line.isEmpty()) {
            proactiveLine(line);
        } else if (!played) {
            setReply(QStringLiteral("摸摸～"));
        }
        lastPetTap_ = now;
    }
    if (const auto milestone = PetCare::consumeMilestoneIfAny()) {
        proactiveLine(*milestone);
    }
    refreshPetMoodOnly();
}

void PetStore::feed() {
    auto& pet = DesktopPetController::shared();
    pet.show();
    Needs next = needs_;
    next.belly = raised(next.belly, 18);
    next.energy = raised(next.energy, 6);
    next.affinity = raised(next.affinity, 2);
    setNeeds(next);
    PetCare::recordFeed();
    PetCare::rememberNeeds(needs_, Clock::shared().now());
    const bool played = playPetActionPreferring(kFeedActions);
    pet.emitHearts();
    if (!played) {
        setReply(QStringLiteral("吃饱啦"));
    }
    refreshPetMoodOnly();
    reportInteraction(this, QStringLiteral("feed"));
}

void PetStore::rest() {
    DesktopPetController::shared().show();
    Needs next = needs_;
    next.energy = raised(next.energy, 22);
    setNeeds(next);
    PetCare::rememberNeeds(needs_, Clock::shared().now());
    const bool played = playPetActionPreferring(kRestActions);
    if (!played) {
        setReply(QStringLiteral("眯一会儿～"));
    }
    refreshPetMoodOnly();
    reportInteraction(this, QStringLiteral("sleep"));
}

bool PetStore::playPetAction(const QString& name) {
    auto& pet = DesktopPetController::shared();
    if (pet.react(PetActionKind{name})) {
        return true;
    }
    QString label = name;
    const QList<PetMenuAction> catalog = pet.scene()->catalogActions();
    const auto byFrameSet = std::find_if(catalog.begin(), catalog.end(),
                                         [&](const PetMenuAction& a) { return a.frameSet == name; });
    const auto byId =
        std::find_if(catalog.begin(), catalog.end(), [&](const PetMenuAction& a) { return a.id == name; });
    if (byFrameSet != catalog.end()) {
        label = byFrameSet->label;
    } else if (byId != catalog.end()) {
        label = byId->label;
    }
    setReply(QStringLiteral("「") + label + QStringLiteral("」没有动画帧（生成时可能失败了）"));
    scheduleBubbleClear();
    return false;
}

bool PetStore::playPetActionPreferring(const QStringList& prefer) {
    QList<PetMenuAction> withFrames;
    for (const PetMenuAction& a : DesktopPetController::shared().scene()->catalogActions()) {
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
        setReply(QStringLiteral("还没有任何可播动作帧"));
        return false;
    }
    const auto notIdle = std::find_if(withFrames.begin(), withFrames.end(), [](const PetMenuAction& a) {
        return a.frameSet != QLatin1String("idle");
    });
    return playPetAction(notIdle != withFrames.end() ? notIdle->frameSet : withFrames.first().frameSet);
}

void PetStore::playRandomPetAction() {
    QList<PetMenuAction> candidates;
    for (const PetMenuAction& a : DesktopPetController::shared().scene()->catalogActions()) {
        if (a.hasFrames && a.frameSet != QLatin1String("idle")) {
            candidates << a;
        }
    }
    if (candidates.isEmpty()) {
        setReply(QStringLiteral("没有可表演的动作"));
        scheduleBubbleClear();
        return;
    }
    const PetMenuAction pick = candidates.at(Random::between(0, int(candidates.size()) - 1));
    if (playPetAction(pick.frameSet)) {
        proactiveLine(QStringLiteral("来，看我「") + pick.label + QStringLiteral("」！"));
    }
}

void PetStore::setPersona(const OrvikPersona& persona) {
    setPersonaField(persona);
    SettingKeys::selectedPersona.write(persona.id);
    setProfile(PetProfileStore::load(persona.id));
    applyPersonaContext();
    DesktopPetController::shared().setPersona(persona.id);
    loadLinePack();
    setVoiceProfile(VoiceProfileStore::load(persona.id));
    setMessages({});
    pullChatHistory(persona.id);  // runs on by itself; a newer switch's history simply replaces this one's
}

namespace {

std::optional<OrvikPersona> personaWithId(const QString& id) {
    QList<OrvikPersona> all = Personas::presets();
    all << Personas::customs();
    for (const OrvikPersona& p : all) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

}  // namespace

void PetStore::renameCustomPersona(const QString& id, const QString& name) {
    Personas::rename(id, name);
    if (persona_.id == id) {
        if (const auto updated = personaWithId(id)) {
            setPersonaField(*updated);
        }
    }
}

void PetStore::updateCustomCharacter(const QString& id, const QString& character) {
    Personas::updateCharacter(id, character);
    if (persona_.id == id) {
        if (const auto updated = personaWithId(id)) {
            setPersonaField(*updated);
        }
        applyPersonaContext();  // the next chat speaks with the new character
    }
}

void PetStore::saveProfileEdits(const PetProfile& profile) {
    setProfile(profile);
    (void)PetProfileStore::save(profile,
                                persona_.id);  // a failed write keeps the old file; memory has the edit
    applyPersonaContext();
}

void PetStore::setPetScale(double scale) {
    const double kept = SettingKeys::petScale.bounded(std::isnan(scale) ? petScale_ : scale);
    assign(petScale_, kept, &PetStore::petScaleChanged);
    SettingKeys::petScale.write(kept);
    DesktopPetController::shared().resizePanel();
}

void PetStore::setPetOpacity(double opacity) {
    const double kept = SettingKeys::petOpacity.bounded(std::isnan(opacity) ? petOpacity_ : opacity);
    assign(petOpacity_, kept, &PetStore::petOpacityChanged);
    SettingKeys::petOpacity.write(kept);
}

}  // namespace orvik
