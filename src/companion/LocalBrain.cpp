/*
 * Answers for the pet without a model call: need scores become a mood word, a mood word becomes a
 * caption, and a batch of agent signals becomes one reaction. react() takes the built-in branch
 * for a status, lets the pet pack override its notification, action and line bucket, and last
 * draws a line from the line pack. Nothing but the constant caption table is kept between calls,
 * so their order does not matter.
 */
#include "companion/LocalBrain.h"

#include <QHash>

#include "platform/Random.h"

namespace orvik::LocalBrain {

namespace {

QString randomLine(const QStringList& lines) {
    if (lines.isEmpty()) {
        // The upper bound below is the last index; an empty list would turn it into -1, so it has
        // to leave here.
        return {};
    }
    return lines.at(Random::between(0, int(lines.size()) - 1));
}

struct Branch {
    PetEventKind event;
    const char* action;
    bool notify;
    std::optional<LineBucket> lines;
};

std::optional<Branch> branchFor(const QString& status) {
    if (status == QLatin1String("done"))
        return Branch{PetEventKind::agentDone, "celebrate", true, LineBucket::done};
    if (status == QLatin1String("needs_input"))
        return Branch{PetEventKind::agentNeedsInput, "alert", true, LineBucket::needsInput};
    if (status == QLatin1String("running"))
        return Branch{PetEventKind::agentRunning, "greet", false, std::nullopt};
    return std::nullopt;
}

}  // namespace

// The order is the priority and the limits are inclusive: energy 20 with belly 5 is sleepy, not
// hungry, and a bond of 80 still gives lonely while affinity is 20 or less.
QString deriveMood(const Needs& needs) {
    if (needs.energy <= 20)
        return QStringLiteral("sleepy");
    if (needs.belly <= 20)
        return QStringLiteral("hungry");
    if (needs.affinity <= 20)
        return QStringLiteral("lonely");
    if (needs.bond >= 60)
        return QStringLiteral("hype");
    if (needs.bond >= 30)
        return QStringLiteral("happy");
    return QStringLiteral("calm");
}

QString moodCaption(const QString& mood) {
    static const QHash<QString, QString> captions{
        {QStringLiteral("happy"), QStringLiteral("心情不错")},
        {QStringLiteral("hype"), QStringLiteral("兴高采烈")},
        {QStringLiteral("hungry"), QStringLiteral("肚子空了")},
        {QStringLiteral("sleepy"), QStringLiteral("困了")},
        {QStringLiteral("dreamy"), QStringLiteral("困了")},
        {QStringLiteral("lonely"), QStringLiteral("想你理理它")},
        {QStringLiteral("calm"), QStringLiteral("平静")},
        {QStringLiteral("focused"), QStringLiteral("安静陪着")},
    };
    return captions.value(mood, mood);
}

QString pettedLine(const std::optional<LinePack>& pack) {
    return pack ? randomLine(pack->petted) : QString();
}

Reaction react(const QList<QJsonObject>& batch, const std::optional<LinePack>& pack,
               const std::optional<PetPack>& petPack) {
    std::optional<Branch> branch;
    for (const QJsonObject& signal : batch) {
        const QJsonValue kind = signal.value(QStringLiteral("kind"));
        const QJsonValue status = signal.value(QStringLiteral("status"));
        if (kind.toString() != QLatin1String("agent") || !kind.isString() || !status.isString()) {
            continue;
        }
        // An unknown status leaves the branch empty and the search goes on, so a later signal can
        // still match. The first match ends it: running followed by done gives the running
        // reaction.
        branch = branchFor(status.toString());
        if (branch) {
            break;
        }
    }
    if (!branch) {
        return {};
    }

    Reaction reaction;
    reaction.event = branch->event;
    reaction.action = QString::fromLatin1(branch->action);
    reaction.notify = branch->notify;
    if (petPack) {
        reaction.notify = petPack->notify(branch->event, branch->notify);
        if (const auto actionId = petPack->actionID(branch->event)) {
            reaction.action = petPack->frameSet(*actionId);
        }
    }
    // The running branch has no bucket, so it stays silent even if the pet pack names one for that
    // event.
    if (branch->lines && pack) {
        LineBucket bucket = *branch->lines;
        if (petPack) {
            bucket = petPack->lineBucket(branch->event).value_or(bucket);
        }
        reaction.line = randomLine(pack->bucket(bucket));
    }
    return reaction;
}

}  // namespace orvik::LocalBrain
