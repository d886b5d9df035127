#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/Result.h"

namespace orvik {

// The cloud's records decode strictly: keys not listed are ignored, but a required key that is missing or
// null, or any listed key of another JSON type (text for a number, a fraction for an integer), fails the
// whole record and every answer that contains it. `error`, when given, receives the path of the offending key
// and why. Absent optional counts are left out when encoding, never written as null.

// The cloud's usage counters. Conversations are chat turns, interactions the pet interactions the cloud
// counts, pet generations custom-pet creations.
struct Quota {
    qint64 conversationsRemaining = 0;
    qint64 interactionsRemaining = 0;
    std::optional<qint64> conversationsUsed;
    std::optional<qint64> interactionsUsed;
    std::optional<qint64> conversationLimit;
    std::optional<qint64> interactionLimit;
    std::optional<qint64> petGensRemaining;
    std::optional<qint64> petGensUsed;
    std::optional<qint64> petGenLimit;

    // Share of the conversation allowance used, 0...1; none without a plausible limit (1 to 999,999).
    std::optional<double> conversationProgress() const;
    // Share of the pet-creation allowance used, 0...1; none without a plausible limit.
    std::optional<double> petGenProgress() const;

    // An absent count differs from every number, 0 included.
    bool operator==(const Quota&) const = default;

    static Result<Quota> fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

// The pet's needs, each a level from 0 to 100; the writers keep them in range.
struct Needs {
    double belly = 0;
    double energy = 0;
    double affinity = 0;
    double bond = 0;

    static Result<Needs> fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

// The cloud's pet state; the mood is free text as far as the record is concerned.
struct PetState {
    QString mood;
    Needs needs;

    static Result<PetState> fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

// The body of the cloud's sync answer; `token` is the session token for later calls.
struct SyncResp {
    QString token;
    PetState state;
    Quota quota;

    static Result<SyncResp> fromJson(const QJsonObject& o);
    // The whole body, which must be a JSON object.
    static Result<SyncResp> parse(const QByteArray& body);
    QJsonObject toJson() const;
};

// The body of the cloud's interaction answer.
struct StateResp {
    PetState state;
    Quota quota;

    static Result<StateResp> fromJson(const QJsonObject& o);
    static Result<StateResp> parse(const QByteArray& body);
    QJsonObject toJson() const;
};

}  // namespace orvik
