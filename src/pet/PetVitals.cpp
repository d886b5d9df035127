/*
 * Decides which frame set a pet loops in a given mood, using built-in names and, when there is a
 * pack, its tags and loop flags. The mood gives an ordered candidate list, one-shot sets are
 * filtered out, and resolveLoopAction picks the first candidate that is available. The functions
 * keep no state beyond constant lists, so the same input gives the same answer.
 */
#include "pet/PetVitals.h"

#include <algorithm>

namespace orvik::PetVitals {

namespace {

const QStringList& oneshotNames() {
    static const QStringList names{"greet", "celebrate", "petted", "slap", "roll"};
    return names;
}
const QStringList& oneshotTags() {
    static const QStringList tags{"oneshot", "signature", "agent_done", "needs_input", "celebrate", "alert"};
    return tags;
}
const QStringList& loopTags() {
    static const QStringList tags{"loop", "idle", "sleep", "low_energy"};
    return tags;
}
bool isCrisisMood(const QString& mood) {
    return mood == QLatin1String("hungry") || mood == QLatin1String("sleepy") ||
           mood == QLatin1String("dreamy") || mood == QLatin1String("lonely");
}

bool anyTagIn(const QStringList& tags, const QStringList& set) {
    return std::any_of(tags.begin(), tags.end(), [&](const QString& t) { return set.contains(t); });
}

}  // namespace

bool isOneshotOnlyFrameSet(const QString& name) {
    return oneshotNames().contains(name);
}

// Borrows the pack by pointer for the length of the call, so nothing is copied.
bool isOneshotOnlyFrameSet(const QString& name, const std::optional<PetPack>& pack) {
    return isOneshotOnlyFrameSet(name, pack ? &*pack : nullptr);
}

bool isOneshotOnlyFrameSet(const QString& name, const PetPack* pack) {
    if (!pack) {
        return isOneshotOnlyFrameSet(name);
    }
    // The first action matching by frame set or id decides; later duplicates are not looked at.
    // For example, "greet" with the loop flag and no one-shot tag may loop, although its name
    // alone would make it one-shot.
    const auto it = std::find_if(pack->actions.begin(), pack->actions.end(), [&](const PetPack::Action& a) {
        return a.frameSet == name || a.id == name;
    });
    if (it == pack->actions.end()) {
        return isOneshotOnlyFrameSet(name);
    }
    // One-shot tags win over the loop flag; the loop flag or a loop tag wins over the built-in names.
    if (anyTagIn(it->tags, oneshotTags())) {
        return true;
    }
    if (it->loop || anyTagIn(it->tags, loopTags())) {
        return false;
    }
    return isOneshotOnlyFrameSet(name);
}

// Words to look for in a pack's tags and frame set names, strongest first. An unlisted mood gets
// the plain idle and loop search.
QStringList loopTagPriority(const QString& mood) {
    if (mood == QLatin1String("hungry")) {
        return {"rest", "sleep", "calm", "idle", "loop"};
    }
    if (mood == QLatin1String("sleepy") || mood == QLatin1String("dreamy")) {
        return {"sleep", "rest", "calm", "idle"};
    }
    if (mood == QLatin1String("lonely")) {
        return {"idle", "watch", "calm", "loop"};
    }
    if (mood == QLatin1String("happy") || mood == QLatin1String("hype")) {
        return {"idle", "loop", "walk"};
    }
    if (mood == QLatin1String("focused")) {
        return {"watch", "idle", "loop"};
    }
    return {"idle", "loop"};
}

QStringList preferredLoopCandidates(const QString& mood) {
    if (mood == QLatin1String("hungry")) {
        return {"sleep", "watching", "idle"};
    }
    if (mood == QLatin1String("sleepy") || mood == QLatin1String("dreamy")) {
        return {"sleep", "idle"};
    }
    static const QStringList common{"lonely", "happy", "hype", "calm", "focused"};
    if (common.contains(mood)) {
        return {"idle", "watching", "sleep"};
    }
    return {"idle"};
}

QStringList preferredLoopCandidates(const QString& mood, const std::optional<PetPack>& pack) {
    return preferredLoopCandidates(mood, pack ? &*pack : nullptr);
}

QStringList preferredLoopCandidates(const QString& mood, const PetPack* pack) {
    if (!pack) {
        return preferredLoopCandidates(mood);
    }
    QStringList out;
    // Priority words form the outer loop, so a better word beats pack order, and pack order only
    // settles ties. For "sleepy", a pack listing "idle" and then "nap" tagged "sleep" yields nap,
    // idle. Matching is by substring with the pack's text lowercased, unlike the exact tag
    // comparison in the one-shot check.
    for (const QString& wanted : loopTagPriority(mood)) {
        for (const PetPack::Action& a : pack->actions) {
            if (isOneshotOnlyFrameSet(a.frameSet, pack)) {
                continue;
            }
            const bool byTag = std::any_of(a.tags.begin(), a.tags.end(),
                                           [&](const QString& t) { return t.toLower().contains(wanted); });
            if ((byTag || a.frameSet.toLower().contains(wanted)) && !out.contains(a.frameSet)) {
                out << a.frameSet;
            }
        }
    }
    // A pack that matches nothing falls back to the built-in list, so the result is not empty.
    return out.isEmpty() ? preferredLoopCandidates(mood) : out;
}

QString resolveLoopAction(const QString& mood, const std::optional<QString>& packPreferred,
                          bool packHasExplicitLoop, const QSet<QString>& available,
                          const std::optional<PetPack>& pack) {
    return resolveLoopAction(mood, packPreferred, packHasExplicitLoop, available, pack ? &*pack : nullptr);
}

QString resolveLoopAction(const QString& mood, const std::optional<QString>& packPreferred,
                          bool packHasExplicitLoop, const QSet<QString>& available, const PetPack* pack) {
    const QStringList candidates = preferredLoopCandidates(mood, pack);
    // In a crisis mood a rule that merely points at "idle" is passed over so the mood shows.
    const bool considerPack = packHasExplicitLoop && packPreferred && !packPreferred->isEmpty() &&
                              !(isCrisisMood(mood) && *packPreferred == QLatin1String("idle"));
    // One-shot is judged here by built-in name alone, without the pack's tags. An empty available
    // set means no availability check, so the preferred name is accepted as it is.
    if (considerPack && !isOneshotOnlyFrameSet(*packPreferred) &&
        (available.isEmpty() || available.contains(*packPreferred))) {
        return *packPreferred;
    }
    if (available.isEmpty()) {
        return candidates.isEmpty() ? QStringLiteral("idle") : candidates.first();
    }
    for (const QString& c : candidates) {
        if (available.contains(c) && !isOneshotOnlyFrameSet(c)) {
            return c;
        }
    }
    if (available.contains(QStringLiteral("idle"))) {
        return QStringLiteral("idle");
    }
    // QSet has no stable order, so sorting keeps this last choice the same from run to run: "wave"
    // and "dance" give "dance".
    QStringList sorted(available.begin(), available.end());
    std::sort(sorted.begin(), sorted.end());
    for (const QString& name : sorted) {
        if (!isOneshotOnlyFrameSet(name)) {
            return name;
        }
    }
    // Reached when the available sets all have one-shot names; "idle" is then returned although it
    // is not among them, so callers must cope with a set that has no frames.
    return QStringLiteral("idle");
}

// The highest value wins after each is clamped to 0..100: 40, 130 and -5 give 100, and an empty
// list gives 0.
int aggregateUsedPct(const QList<int>& values) {
    int best = 0;
    for (const int v : values) {
        best = std::max(best, std::clamp(v, 0, 100));
    }
    return best;
}

}  // namespace orvik::PetVitals
