/*
 * Repairs a role pack so that its rules refer to actions that exist. normalized() cleans the
 * actions first, because their trimmed ids are the reference against which reactions, loops and
 * autonomous actions are then filtered. Gaps left by the filtering are filled afterwards:
 * ensureCrisisLoops() adds loops for moods without one, and autonomousActions() falls back to
 * gentle one-shot actions. The functions work on copies and share no mutable state.
 */
#include "generation/PetPackGenerator.h"

#include <QSet>
#include <algorithm>

#include "generation/BackdropPhrase.h"
#include "pet/BehaviorDirector.h"

namespace orvik::PetPackGenerator {

namespace {

const QString idleId = QStringLiteral("idle");

bool hasAnyTag(const PetPack::Action& action, std::initializer_list<QLatin1String> tags) {
    return std::any_of(tags.begin(), tags.end(),
                       [&](QLatin1String tag) { return action.tags.contains(tag); });
}

// Keeps the order of the input, and the first of several equal ids wins: after " idle " a later
// "idle" is dropped. An entry skipped for a blank frameSet does not claim its id, so a later
// complete entry can still use it.
QList<PetPack::Action> cleanedActions(const QList<PetPack::Action>& actions) {
    QList<PetPack::Action> cleaned;
    QSet<QString> taken;
    for (const PetPack::Action& action : actions) {
        const QString id = action.id.trimmed();
        const QString frameSet = action.frameSet.trimmed();
        if (id.isEmpty() || frameSet.isEmpty() || taken.contains(id)) {
            continue;
        }
        taken.insert(id);
        PetPack::Action kept = action;
        kept.id = id;
        kept.frameSet = frameSet;
        if (action.label.trimmed().isEmpty()) {
            kept.label = id;
        }
        // The label as it came: a missing prompt falls back to it even when it is blank.
        kept.prompt = tightenedPrompt(action.prompt, action.label);
        cleaned << kept;
    }
    return cleaned;
}

// Entries that name a cleaned action and are not reserved for agent signals; when none is left, every gentle
// one-shot action instead.
QStringList autonomousActions(const QStringList& wanted, const QList<PetPack::Action>& actions) {
    // The pointer refers into the actions list and is valid only while that list stays unchanged.
    const auto find = [&](const QString& id) -> const PetPack::Action* {
        const auto it =
            std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.id == id; });
        return it == actions.end() ? nullptr : &*it;
    };
    QStringList kept;
    for (const QString& id : wanted) {
        const PetPack::Action* action = find(id);
        if (action && !BehaviorDirector::isSignalAction(*action)) {
            kept << id;
        }
    }
    if (!kept.isEmpty()) {
        return kept;
    }
    for (const PetPack::Action& action : actions) {
        // Looping actions are left out of the fallback, as are signal actions; one of the three
        // tags is enough. The result can still be empty.
        if (!action.loop && !BehaviorDirector::isSignalAction(action) &&
            hasAnyTag(action, {QLatin1String("light"), QLatin1String("idle-break"), QLatin1String("mild")})) {
            kept << action.id;
        }
    }
    return kept;
}

}  // namespace

QString tightenedPrompt(const std::optional<QString>& prompt, const QString& label) {
    // Trimming only decides whether the prompt counts as blank; the text itself is used with its
    // spaces.
    const QString base = prompt && !prompt->trimmed().isEmpty() ? *prompt : label;
    return QStringList{
        base,
        QStringLiteral("镜头固定，主体完整留在画面内，不要超出顶部或底部边界。"),
        QStringLiteral("动作结束必须回到首帧姿势，方便和其他动作自然衔接。"),
        BackdropPhrase::current() + QStringLiteral("，避免复杂背景、倒影和水印。"),
    }
        .join(u' ');
}

QList<PetPack::LoopRule> ensureCrisisLoops(QList<PetPack::LoopRule> loops,
                                           const QList<PetPack::Action>& actions) {
    QSet<QString> ids;
    QStringList lowEnergy;
    for (const PetPack::Action& action : actions) {
        ids.insert(action.id);
        if (hasAnyTag(action, {QLatin1String("sleep"), QLatin1String("low_energy")})) {
            lowEnergy << action.id;
        }
    }
    // Looks only at the first rule for the mood. An existing rule stays unless forceUpgradeIdle is
    // set and it plays idle; a missing one gets the first preferred id that exists, or none. With
    // actions idle and nap, nap tagged "sleep", a rule hungry→idle becomes hungry→nap, and a
    // missing sleepy rule is added as sleepy→nap.
    const auto ensure = [&](const QString& mood, const QStringList& preferred, bool forceUpgradeIdle) {
        const auto rule = std::find_if(loops.begin(), loops.end(),
                                       [&](const PetPack::LoopRule& r) { return r.mood == mood; });
        if (rule != loops.end()) {
            if (!forceUpgradeIdle || rule->action != idleId) {
                return;
            }
            const auto better = std::find_if(preferred.begin(), preferred.end(), [&](const QString& id) {
                return id != idleId && ids.contains(id);
            });
            if (better != preferred.end()) {
                rule->action = *better;
            }
            return;
        }
        const auto first = std::find_if(preferred.begin(), preferred.end(),
                                        [&](const QString& id) { return ids.contains(id); });
        if (first != preferred.end()) {
            loops.append({mood, *first});
        }
    };

    const QString sleep = QStringLiteral("sleep");
    const QString watching = QStringLiteral("watching");
    // Order is preference: tagged actions come before the fixed ids, and idle is last, so a tired
    // mood gets it only when nothing else exists.
    const QStringList tired = lowEnergy + QStringList{sleep, watching, idleId};
    ensure(QStringLiteral("calm"), {idleId}, false);
    ensure(QStringLiteral("happy"), {idleId}, false);
    ensure(QStringLiteral("hype"), {idleId}, false);
    ensure(QStringLiteral("hungry"), tired, true);
    ensure(QStringLiteral("sleepy"), tired, true);
    ensure(QStringLiteral("dreamy"), tired, true);
    ensure(QStringLiteral("lonely"), QStringList{idleId, watching} + lowEnergy, true);
    // Reached with an empty list only when no preferred action exists at all. normalized() has
    // already required idle, so its calls get at least a calm rule above.
    if (loops.isEmpty()) {
        return {{QStringLiteral("calm"), idleId}};
    }
    return loops;
}

std::optional<PetPack> normalized(const PetPack& pack) {
    const QList<PetPack::Action> actions = cleanedActions(pack.actions);
    QSet<QString> ids;
    for (const PetPack::Action& action : actions) {
        ids.insert(action.id);
    }
    // Checked before the rest of the work, since the loops built below lean on idle as their last
    // resort.
    if (!ids.contains(idleId)) {
        return std::nullopt;
    }

    // Starting from a copy carries over the fields that are not repaired here.
    PetPack result = pack;
    result.actions = actions;
    result.reactions.clear();
    for (const PetPack::ReactionRule& rule : pack.reactions) {
        if (ids.contains(rule.action)) {
            result.reactions << rule;
        }
    }
    QList<PetPack::LoopRule> loops;
    for (const PetPack::LoopRule& rule : pack.loops) {
        if (ids.contains(rule.action)) {
            loops << rule;
        }
    }
    // Runs after the filter, so a mood whose rule was just dropped counts as missing: hungry→alert
    // without an "alert" action is removed above and then replaced here.
    result.loops = ensureCrisisLoops(loops, actions);
    result.autonomousActions = autonomousActions(pack.autonomousActions, actions);
    // Zero and negative versions become 1; higher ones are kept.
    result.schemaVersion = std::max<qint64>(pack.schemaVersion, 1);
    return result;
}

}  // namespace orvik::PetPackGenerator
