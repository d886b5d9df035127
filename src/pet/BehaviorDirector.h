#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "pet/PetPack.h"

namespace orvik {

// How lively the pet is by itself; chosen in the pet's context menu and kept in user defaults.
enum class PetBehaviorMode { natural, playful, rest };

QString petBehaviorModeText(PetBehaviorMode mode);
// An absent, empty or unknown value counts as natural.
PetBehaviorMode petBehaviorModeFromText(const QString& text);
QList<PetBehaviorMode> allPetBehaviorModes();

// The small procedural moves of the life node. The text is also the name under which a gesture is remembered
// as the last autonomous move.
enum class ProceduralGesture { bob, sway, perk, stretch };

QString proceduralGestureText(ProceduralGesture gesture);
std::optional<ProceduralGesture> proceduralGestureFromText(const QString& text);
QList<ProceduralGesture> allProceduralGestures();

// The snapshot of a scene that the director decides on.
struct BehaviorContext {
    QString mood;
    bool stickyLoopActive = false;
    bool performing = false;
    bool quiet = false;
    double secondsSincePerformance = 0;
    std::optional<QString> lastAutonomous;
    PetBehaviorMode mode = PetBehaviorMode::natural;
    bool strollAvailable = false;
    int hour = 12;  // local hour, 0 to 23
    bool operator==(const BehaviorContext&) const = default;
};

struct BehaviorDecision {
    struct Move {
        enum class Kind { gesture, action, none, stroll };
        Kind kind = Kind::none;
        ProceduralGesture gesture = ProceduralGesture::bob;  // for Kind::gesture
        QString frameSet;                                    // for Kind::action

        static Move makeGesture(ProceduralGesture g) { return {Kind::gesture, g, {}}; }
        static Move makeAction(const QString& frameSet) {
            return {Kind::action, ProceduralGesture::bob, frameSet};
        }
        static Move none() { return {}; }
        static Move stroll() { return {Kind::stroll, ProceduralGesture::bob, {}}; }
        bool operator==(const Move&) const = default;
    };
    Move move;
    double wait = 0;  // seconds until the next tick
};

// What the pet does by itself: nothing, a stroll, one of the pack's autonomous actions or a gesture, and how
// long to wait before deciding again. Stateless; the only side effect is drawing from the generator it is
// given.
namespace BehaviorDirector {

struct SecondsRange {
    double lo = 0;
    double hi = 0;
    bool operator==(const SecondsRange&) const = default;
};

// The seconds between autonomous moves at energy 1, by mood.
SecondsRange cadence(const QString& mood);
QList<ProceduralGesture> gesturePool(const QString& mood);
// The pace multiplier: pack tempo x mode factor x hour factor, clamped to 0.2...5.
double energy(const BehaviorContext& context, const std::optional<PetPack>& pack);

BehaviorDecision decide(const BehaviorContext& context, const std::optional<PetPack>& pack,
                        const QSet<QString>& available, QRandomGenerator& random);

// The pack's autonomous actions that are not reserved for agent signals and can be animated now.
QList<PetPack::Action> candidates(const std::optional<PetPack>& pack, const QSet<QString>& available);
bool isSignalAction(const PetPack::Action& action);

// The frame set of the first action whose id, frame set and tags (lower-cased) contain a hint and that can be
// animated now.
std::optional<QString> semanticFrameSet(const QStringList& hints, const std::optional<PetPack>& pack,
                                        const QSet<QString>& available);
const QStringList& gaitHints();
const QStringList& tossedHints();
const QStringList& carriedHints();
std::optional<QString> gaitFrameSet(const std::optional<PetPack>& pack, const QSet<QString>& available);
std::optional<QString> tossedFrameSet(const std::optional<PetPack>& pack, const QSet<QString>& available);
std::optional<QString> carriedFrameSet(const std::optional<PetPack>& pack, const QSet<QString>& available);

}  // namespace BehaviorDirector
}  // namespace orvik
