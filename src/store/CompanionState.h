/*
 * Keeps everything about the current pet that the views show, with one change signal per property.
 * PetStore writes it: the constructor fills it from settings and stored data, the needs loop
 * updates needs and mood, and say puts a line into the reply and clears it later. Setters go
 * through assignAndNotify; appendReply changes its field directly and emits by hand. The parts are
 * independent here, so keeping them matched to one persona is up to the caller. The line pack and
 * the last tap time have no signal and must be read when needed.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

#include "companion/Growth.h"
#include "companion/LinePack.h"
#include "companion/OrvikPersona.h"
#include "companion/PetProfile.h"
#include "core/CloudRecords.h"
#include "core/VoiceHealth.h"
#include "voice/VoiceProfile.h"

#include "store/Observed.h"

namespace orvik {

// The pet itself: which persona, its needs and mood, growth, size and opacity on the desktop, the speech
// bubble, its voice and profile. Main thread only.
class CompanionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mood READ mood WRITE setMood NOTIFY moodChanged)
    Q_PROPERTY(orvik::Needs needs READ needs WRITE setNeeds NOTIFY needsChanged)
    Q_PROPERTY(orvik::OrvikPersona persona READ persona WRITE setPersona NOTIFY personaChanged)
    Q_PROPERTY(orvik::GrowthState growth READ growth WRITE setGrowth NOTIFY growthChanged)
    Q_PROPERTY(double petScale READ petScale WRITE setPetScale NOTIFY petScaleChanged)
    Q_PROPERTY(double petOpacity READ petOpacity WRITE setPetOpacity NOTIFY petOpacityChanged)
    Q_PROPERTY(QString reply READ reply WRITE setReply NOTIFY replyChanged)
    Q_PROPERTY(
        orvik::VoiceProfile voiceProfile READ voiceProfile WRITE setVoiceProfile NOTIFY voiceProfileChanged)
    Q_PROPERTY(orvik::VoiceHealth voiceHealth READ voiceHealth WRITE setVoiceHealth NOTIFY voiceHealthChanged)
    Q_PROPERTY(orvik::PetProfile profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(bool cloning READ cloning WRITE setCloning NOTIFY cloningChanged)

public:
    using QObject::QObject;

    const QString& mood() const { return mood_; }
    // This is the live member, not a snapshot: a reference taken before setNeeds shows the new
    // numbers afterwards.
    const Needs& needs() const { return needs_; }
    const OrvikPersona& persona() const { return persona_; }
    const GrowthState& growth() const { return growth_; }
    double petScale() const { return petScale_; }
    double petOpacity() const { return petOpacity_; }
    const QString& reply() const { return reply_; }
    const VoiceProfile& voiceProfile() const { return voiceProfile_; }
    const VoiceHealth& voiceHealth() const { return voiceHealth_; }
    const PetProfile& profile() const { return profile_; }
    bool cloning() const { return cloning_; }

    // The signal does not tell whether the mood differs from the last one.
    // PetStore::refreshPetMoodOnly compares the two before it calls this, because only a real
    // change may lead to a spoken line.
    void setMood(const QString& v) { assignAndNotify(this, mood_, v, &CompanionState::moodChanged); }
    // PetStore::needsLoop compares belly, energy, affinity and bond first and calls this only on a
    // difference, which spares the views a pointless update on each round.
    void setNeeds(const Needs& v) { assignAndNotify(this, needs_, v, &CompanionState::needsChanged); }
    // Replaces the persona alone. Voice profile, pet profile and line pack are loaded by persona
    // id elsewhere and stay those of the former pet until they are set as well.
    void setPersona(const OrvikPersona& v) {
        assignAndNotify(this, persona_, v, &CompanionState::personaChanged);
    }
    void setGrowth(const GrowthState& v) {
        assignAndNotify(this, growth_, v, &CompanionState::growthChanged);
    }
    // Stored as given, with no limits applied, so the caller has to pass a usable scale.
    void setPetScale(double v) { assignAndNotify(this, petScale_, v, &CompanionState::petScaleChanged); }
    void setPetOpacity(double v) {
        assignAndNotify(this, petOpacity_, v, &CompanionState::petOpacityChanged);
    }
    // An empty string is how the bubble is cleared: PetStore::scheduleBubbleClear sets one when
    // the dwell time is over.
    void setReply(const QString& v) { assignAndNotify(this, reply_, v, &CompanionState::replyChanged); }
    // A streamed piece at the end of the reply, added in place.
    void appendReply(const QString& piece) {
        // Appending here avoids passing the whole text through setReply for each piece. With "Hel"
        // in the reply, the piece "lo" leaves "Hello"; the signal carries no piece, so a listener
        // reads the full reply.
        reply_ += piece;
        emit replyChanged();
    }
    // Sets the working copy only. PetStore::speakIfVoiceOn loads the stored profile for the
    // persona, so a change made here is not heard in spoken lines until it is saved.
    void setVoiceProfile(const VoiceProfile& v) {
        assignAndNotify(this, voiceProfile_, v, &CompanionState::voiceProfileChanged);
    }
    void setVoiceHealth(const VoiceHealth& v) {
        assignAndNotify(this, voiceHealth_, v, &CompanionState::voiceHealthChanged);
    }
    // The profile's character addendum reaches the API's persona data only through
    // PetStore::applyPersonaContext, so that call has to follow for a new profile to count there.
    void setProfile(const PetProfile& v) {
        assignAndNotify(this, profile_, v, &CompanionState::profileChanged);
    }
    void setCloning(bool v) { assignAndNotify(this, cloning_, v, &CompanionState::cloningChanged); }

    // Unobserved: the persona's lines, and when a tap last said something.
    const std::optional<LinePack>& linePack() const { return linePack_; }
    // Taken by value and moved, so a caller can hand over a large pack without a copy. An empty
    // optional means no pack, in which case PetStore::loadLinePack starts generating one.
    void setLinePack(std::optional<LinePack> pack) { linePack_ = std::move(pack); }
    QDateTime lastPetTap() const { return lastPetTap_; }
    void setLastPetTap(const QDateTime& at) { lastPetTap_ = at; }

signals:
    void moodChanged();
    void needsChanged();
    void personaChanged();
    void growthChanged();
    void petScaleChanged();
    void petOpacityChanged();
    void replyChanged();
    void voiceProfileChanged();
    void voiceHealthChanged();
    void profileChanged();
    void cloningChanged();

private:
    // When the first derived mood differs from this placeholder, PetStore::refreshPetMoodOnly
    // counts it as a change, so a pet that starts out hungry can speak up right away.
    QString mood_ = QStringLiteral("…");
    // Starting values only: the PetStore constructor replaces them with the decayed needs before
    // it derives the first mood.
    Needs needs_ = Needs{80, 80, 80, 0};
    OrvikPersona persona_;
    GrowthState growth_;
    double petScale_ = 1.4;
    double petOpacity_ = 1.0;
    QString reply_;
    VoiceProfile voiceProfile_;
    VoiceHealth voiceHealth_ = VoiceHealth::idle();
    PetProfile profile_;
    bool cloning_ = false;
    std::optional<LinePack> linePack_;
    // Invalid until the first tap is recorded, so test isValid() before measuring a time span from
    // it.
    QDateTime lastPetTap_;
};

}  // namespace orvik
