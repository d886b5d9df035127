/*
 * Picks the pet's next move by itself and the wait before the following one. decide() gets its
 * pace from energy() and cadence(), holds off while the pet is busy, and otherwise tries a stroll,
 * then a pack action, then a gesture, which is always possible. The lookups at the end find a
 * pack's frame set for walking, being tossed or being carried by searching the words of its
 * actions. Nothing is remembered between calls: the caller passes the last move and the elapsed
 * time in the context.
 */
#include "pet/BehaviorDirector.h"

#include <algorithm>
#include <array>

namespace orvik {

namespace {

// Both directions of the conversion read this table. The texts are kept in user defaults, so a
// renamed one makes a saved choice fall back to natural.
constexpr std::array<std::pair<PetBehaviorMode, const char*>, 3> kModeTexts{{
    {PetBehaviorMode::natural, "natural"},
    {PetBehaviorMode::playful, "playful"},
    {PetBehaviorMode::rest, "rest"},
}};

constexpr std::array<std::pair<ProceduralGesture, const char*>, 4> kGestureTexts{{
    {ProceduralGesture::bob, "bob"},
    {ProceduralGesture::sway, "sway"},
    {ProceduralGesture::perk, "perk"},
    {ProceduralGesture::stretch, "stretch"},
}};

// Shared by cadence(), gesturePool() and decide(): a mood added here gets long waits, calm
// gestures and no strolls together.
bool isRestingMood(const QString& mood) {
    return mood == QLatin1String("sleepy") || mood == QLatin1String("dreamy") ||
           mood == QLatin1String("hungry");
}

// Waits are divided by the energy, so a higher one means more frequent moves. The chances are
// compared with a draw from 0 up to 1.
struct ModeTuning {
    double energy;
    double strollChance;  // 0: never strolls
    double actionChance;
};

ModeTuning tuning(PetBehaviorMode mode) {
    switch (mode) {
        case PetBehaviorMode::playful:
            return {1.7, 0.4, 0.5};
        case PetBehaviorMode::rest:
            return {0.45, 0.0, 0.1};
        case PetBehaviorMode::natural:
            break;
    }
    return {1.0, 0.18, 0.35};
}

// The hours from 22 to 5 fall through to 0.5, which doubles the waits: 100 to 200 seconds become
// 200 to 400.
double hourFactor(int hour) {
    if (hour >= 6 && hour <= 10) {
        return 1.3;
    }
    if (hour >= 11 && hour <= 17) {
        return 1.0;
    }
    if (hour >= 18 && hour <= 21) {
        return 0.85;
    }
    return 0.5;
}

// Uniform over the closed range, widened to at least one second.
double drawWait(double factor, const BehaviorDirector::SecondsRange& cadence, double energy,
                QRandomGenerator& random) {
    const double a = factor * cadence.lo / energy;
    const double b = std::max(factor * cadence.hi / energy, a + 1);
    return a + random.generateDouble() * (b - a);
}

// An action without a frame set of its own is animated under its id. Availability checks and
// results both go through here, so they agree on the name.
QString effectiveFrameSet(const PetPack::Action& action) {
    return action.frameSet.isEmpty() ? action.id : action.frameSet;
}

}  // namespace

QString petBehaviorModeText(PetBehaviorMode mode) {
    for (const auto& [m, text] : kModeTexts) {
        if (m == mode) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

PetBehaviorMode petBehaviorModeFromText(const QString& text) {
    for (const auto& [m, name] : kModeTexts) {
        if (text == QLatin1String(name)) {
            return m;
        }
    }
    return PetBehaviorMode::natural;
}

QList<PetBehaviorMode> allPetBehaviorModes() {
    return {PetBehaviorMode::natural, PetBehaviorMode::playful, PetBehaviorMode::rest};
}

QString proceduralGestureText(ProceduralGesture gesture) {
    for (const auto& [g, text] : kGestureTexts) {
        if (g == gesture) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

// Unlike the mode lookup there is no default: unknown text gives nothing. The match is
// case-sensitive.
std::optional<ProceduralGesture> proceduralGestureFromText(const QString& text) {
    for (const auto& [g, name] : kGestureTexts) {
        if (text == QLatin1String(name)) {
            return g;
        }
    }
    return std::nullopt;
}

QList<ProceduralGesture> allProceduralGestures() {
    return {ProceduralGesture::bob, ProceduralGesture::sway, ProceduralGesture::perk,
            ProceduralGesture::stretch};
}

namespace BehaviorDirector {

SecondsRange cadence(const QString& mood) {
    if (mood == QLatin1String("lonely")) {
        return {55, 110};
    }
    if (mood == QLatin1String("hype") || mood == QLatin1String("happy")) {
        return {70, 140};
    }
    if (isRestingMood(mood)) {
        return {150, 280};
    }
    return {100, 200};
}

QList<ProceduralGesture> gesturePool(const QString& mood) {
    using G = ProceduralGesture;
    if (isRestingMood(mood)) {
        return {G::sway, G::stretch};
    }
    if (mood == QLatin1String("hype") || mood == QLatin1String("happy")) {
        return {G::bob, G::perk, G::sway};
    }
    if (mood == QLatin1String("lonely")) {
        return {G::perk, G::bob, G::sway};
    }
    return {G::bob, G::sway, G::perk, G::stretch};
}

// Rest mode at 23 o'clock gives 0.45 x 0.5 = 0.225; a pack tempo of 0.5 would halve that to
// 0.1125, which is raised to 0.2. The lower bound also keeps the divisions by energy away from
// zero.
double energy(const BehaviorContext& context, const std::optional<PetPack>& pack) {
    double e = 1.0;
    if (pack && pack->motion && pack->motion->tempo) {
        e = *pack->motion->tempo;
    }
    e *= tuning(context.mode).energy;
    e *= hourFactor(context.hour);
    return std::clamp(e, 0.2, 5.0);
}

BehaviorDecision decide(const BehaviorContext& context, const std::optional<PetPack>& pack,
                        const QSet<QString>& available, QRandomGenerator& random) {
    const double e = energy(context, pack);
    const SecondsRange range = cadence(context.mood);
    const ModeTuning mode = tuning(context.mode);

    // A busy pet, or one that moved too recently, does nothing and is asked again after about half
    // the usual wait. With a range of 100 to 200 at energy 1, that means under 60 seconds since
    // the last performance and a wait of 50 to 100.
    if (context.stickyLoopActive || context.performing || context.quiet ||
        context.secondsSincePerformance < range.lo * 0.6 / e) {
        return {BehaviorDecision::Move::none(), drawWait(0.5, range, e, random)};
    }

    // With strolls and actions both on offer, natural mode strolls 18% of the time, plays an
    // action in 35% of the remaining 82% (about 29%), and makes a gesture otherwise.
    if (context.strollAvailable && !isRestingMood(context.mood) && mode.strollChance > 0) {
        if (random.generateDouble() < mode.strollChance) {
            return {BehaviorDecision::Move::stroll(), drawWait(1, range, e, random)};
        }
    }

    QList<PetPack::Action> actions = candidates(pack, available);
    // The last move may be named by frame set or by id, so either match drops the action. If it
    // was the only candidate, the list is empty and a gesture follows.
    if (context.lastAutonomous) {
        const QString& last = *context.lastAutonomous;
        actions.removeIf([&](const PetPack::Action& a) { return a.frameSet == last || a.id == last; });
    }
    if (!actions.isEmpty() && random.generateDouble() < mode.actionChance) {
        const PetPack::Action& pick = actions.at(qsizetype(random.bounded(quint32(actions.size()))));
        return {BehaviorDecision::Move::makeAction(effectiveFrameSet(pick)), drawWait(1, range, e, random)};
    }

    const QList<ProceduralGesture> pool = gesturePool(context.mood);
    QList<ProceduralGesture> fresh = pool;
    if (context.lastAutonomous) {
        fresh.removeIf(
            [&](ProceduralGesture g) { return proceduralGestureText(g) == *context.lastAutonomous; });
    }
    // The full pool stands in should dropping the last gesture leave nothing, since at() needs a
    // valid index.
    const QList<ProceduralGesture>& from = fresh.isEmpty() ? pool : fresh;
    const ProceduralGesture gesture = from.at(qsizetype(random.bounded(quint32(from.size()))));
    return {BehaviorDecision::Move::makeGesture(gesture), drawWait(1, range, e, random)};
}

QList<PetPack::Action> candidates(const std::optional<PetPack>& pack, const QSet<QString>& available) {
    QList<PetPack::Action> out;
    if (!pack) {
        return out;
    }
    for (const QString& id : pack->autonomousActions) {
        const PetPack::Action* action = pack->findAction(id);
        if (!action || isSignalAction(*action) || !available.contains(effectiveFrameSet(*action))) {
            continue;
        }
        out << *action;
    }
    return out;
}

// Tags decide alone when there are any: an action called "celebrate" but tagged only "idle" is not
// a signal. The names count just for untagged actions.
bool isSignalAction(const PetPack::Action& action) {
    static const QStringList signalTags{"agent_done", "needs_input", "signature", "celebrate", "alert"};
    if (!action.tags.isEmpty()) {
        return std::any_of(action.tags.begin(), action.tags.end(),
                           [](const QString& t) { return signalTags.contains(t); });
    }
    static const QStringList signalNames{"celebrate", "alert"};
    return signalNames.contains(action.id) || signalNames.contains(action.frameSet);
}

// Pack order decides, not hint order. A hinted action whose frame set is unavailable is passed
// over and the search goes on. Only the action's text is lower-cased, so hints must be written in
// lower case.
std::optional<QString> semanticFrameSet(const QStringList& hints, const std::optional<PetPack>& pack,
                                        const QSet<QString>& available) {
    if (!pack) {
        return std::nullopt;
    }
    for (const PetPack::Action& a : pack->actions) {
        const QString text =
            (a.id + QLatin1Char(' ') + a.frameSet + QLatin1Char(' ') + a.tags.join(QLatin1Char(' ')))
                .toLower();
        const bool hinted =
            std::any_of(hints.begin(), hints.end(), [&](const QString& h) { return text.contains(h); });
        if (!hinted) {
            continue;
        }
        const QString frameSet = effectiveFrameSet(a);
        if (available.contains(frameSet)) {
            return frameSet;
        }
    }
    return std::nullopt;
}

const QStringList& gaitHints() {
    static const QStringList hints{"walk", "run", "move", "stroll", "trot", "走", "跑", "散步"};
    return hints;
}

const QStringList& tossedHints() {
    static const QStringList hints{"tossed", "dizzy", "thrown", "fly", "眩晕", "甩飞"};
    return hints;
}

const QStringList& carriedHints() {
    static const QStringList hints{"carried", "held", "grab", "被拎", "拎起"};
    return hints;
}

std::optional<QString> gaitFrameSet(const std::optional<PetPack>& pack, const QSet<QString>& available) {
    return semanticFrameSet(gaitHints(), pack, available);
}

std::optional<QString> tossedFrameSet(const std::optional<PetPack>& pack, const QSet<QString>& available) {
    return semanticFrameSet(tossedHints(), pack, available);
}

// Hints match inside words: an untagged action with the id "grabbed" and no frame set matches
// "grab" and yields "grabbed" if that is available.
std::optional<QString> carriedFrameSet(const std::optional<PetPack>& pack, const QSet<QString>& available) {
    return semanticFrameSet(carriedHints(), pack, available);
}

}  // namespace BehaviorDirector
}  // namespace orvik
