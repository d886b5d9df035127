#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// The events a pet pack can react to; stored in manifests as their texts ("agent_done", ...).
enum class PetEventKind {
    agentDone,
    agentNeedsInput,
    agentRunning,
    userPet,
    userReturned,
    approvalRequest,
    quotaHigh,
    quotaCritical,
    restNudge,
    idle,
};

// Exactly the ten manifest texts; anything else (other case included) gives none.
std::optional<PetEventKind> petEventKindFromText(const QString& text);
QString petEventKindText(PetEventKind kind);

// The offline line lists a reaction draws from. The texts are the line pack's list names, which differ from
// the event texts ("needsInput", not "agent_needs_input").
enum class LineBucket { done, needsInput, petted, digest, usage, reflect, rest };

std::optional<LineBucket> lineBucketFromText(const QString& text);
QString lineBucketText(LineBucket bucket);

// A pet's manifest (manifest.json in its pet folder). Decoding is lenient key by key, because manifests are
// hand-edited or written by models: a defect in one key never costs another key.
struct PetPack {
    // How the pack was made. Kept and written back; nothing in the pet code reads it.
    struct Generation {
        QString source;
        QString style;
        QString brief;
        QStringList questions;
        bool operator==(const Generation&) const = default;
    };

    // Tuning of the procedural life motion; every field optional, the scene supplies defaults and bounds.
    struct MotionProfile {
        std::optional<QString> style;  // "floaty" or "grounded"; any text accepted
        std::optional<double> breathAmplitude;
        std::optional<double> breathPeriod;
        std::optional<double> bobAmplitude;
        std::optional<double> swayDegrees;
        std::optional<double> tempo;
        bool operator==(const MotionProfile&) const = default;
    };

    struct Action {
        QString id;
        QString label;     // defaults to the id
        QString frameSet;  // defaults to the id
        bool loop = false;
        QStringList tags;
        std::optional<QString> prompt;
        QStringList phases;  // trimmed, blank entries dropped
        bool operator==(const Action&) const = default;
    };

    struct ReactionRule {
        PetEventKind event = PetEventKind::idle;
        QString action;
        std::optional<LineBucket> lineBucket;
        bool notify = false;
        std::optional<qint64> priority;  // absent ranks as 0
        bool operator==(const ReactionRule&) const = default;
    };

    struct LoopRule {
        QString mood;
        QString action;
        bool operator==(const LoopRule&) const = default;
    };

    qint64 schemaVersion = 1;
    QString id;
    QString displayName;
    qint64 tier = 2;
    QString personaPrompt;
    std::optional<Generation> generation;
    std::optional<MotionProfile> motion;
    QList<Action> actions;
    QList<ReactionRule> reactions;
    QList<LoopRule> loops;
    QStringList autonomousActions;

    bool operator==(const PetPack&) const = default;

    // Fails only when the bytes are not JSON or the top level is not an object.
    static std::optional<PetPack> decode(const QByteArray& bytes);
    static PetPack fromJson(const QJsonObject& object);
    // Absent optional values are left out (never null); lists are always written.
    QJsonObject toJson() const;
    // Indented, keys sorted at every level.
    QByteArray encode() const;

    // Lookups. "Winning rule" = the rules for the event, stably sorted by priority (highest first, absent =
    // 0).
    std::optional<QString> actionID(PetEventKind event) const;  // the winner's action id as written
    std::optional<LineBucket> lineBucket(
        PetEventKind event) const;                         // the winner's bucket, none if it has none
    bool notify(PetEventKind event, bool fallback) const;  // first rule in file order, not the winner
    QString loopAction(const QString& mood) const;         // a frame-set name ("idle" without a rule)
    bool hasLoopRule(const QString& mood) const;
    QString frameSet(const QString& actionId) const;  // first action with that id, else the id
    // The first action with that id, or nullptr.
    const Action* findAction(const QString& actionId) const;

private:
    const ReactionRule* winningRule(PetEventKind event) const;
};

}  // namespace orvik
