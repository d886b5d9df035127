/*
 * Turns the cloud's JSON answers into typed records and back, and works out how much of an
 * allowance is used. The parse functions take a raw body and the fromJson functions an object
 * already read; both end in a codec's decodeAt, which reads its keys through a StrictReader and
 * hands nested objects to the next codec together with the path so far. The reader keeps a single
 * error, and finish() either reports it or lets the record through, so a half-read record never
 * reaches a caller. The toJson functions write the same key names the codecs read.
 */
#include "core/CloudRecords.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

// Reads the listed keys of one object and remembers the first failure; later reads after a failure are
// no-ops.
class StrictReader {
public:
    StrictReader(const QJsonObject& o, QString path) : o_(o), path_(std::move(path)) {}

    // The message doubles as the failure flag: fail() always adds ": ", so a failure it records is
    // never empty.
    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    QString pathOf(const QString& key) const {
        // With path "state.needs" and key "belly" this gives "state.needs.belly"; at the top level
        // the key stands alone, without a leading dot.
        return path_.isEmpty() ? key : path_ + QLatin1Char('.') + key;
    }

    void fail(const QString& key, const char* why) {
        if (ok()) {
            error_ = pathOf(key) + QLatin1String(": ") + QLatin1String(why);
        }
    }
    // Takes a message that already holds the full path, so no key is put in front; an earlier
    // failure still wins.
    void failWith(const QString& nested) {
        if (ok()) {
            error_ = nested;
        }
    }

    // Present and not null, else records the failure of a required key.
    std::optional<QJsonValue> required(const QString& key) {
        const QJsonValue v = o_.value(key);
        if (v.isUndefined() || v.isNull()) {
            fail(key, "missing");
            return std::nullopt;
        }
        return v;
    }

    qint64 int64(const QString& key) {
        const auto v = required(key);
        // The 0 is only a placeholder: by then the failure is recorded, and finish() drops the
        // record.
        return v ? toInt64(key, *v).value_or(0) : 0;
    }

    std::optional<qint64> optInt64(const QString& key) {
        const QJsonValue v = o_.value(key);
        if (v.isUndefined() || v.isNull()) {
            return std::nullopt;
        }
        // A bad value also comes back as none, but unlike an absent one it leaves an error, so the
        // record fails.
        return toInt64(key, v);
    }

    double number(const QString& key) {
        const auto v = required(key);
        if (!v) {
            return 0;
        }
        if (!v->isDouble()) {
            fail(key, "not a number");
            return 0;
        }
        return v->toDouble();
    }

    // An empty text passes, since only an absent or null value counts as missing.
    QString text(const QString& key) {
        const auto v = required(key);
        if (!v) {
            return {};
        }
        if (!v->isString()) {
            fail(key, "not a text");
            return {};
        }
        return v->toString();
    }

    QJsonObject object(const QString& key) {
        const auto v = required(key);
        if (!v) {
            return {};
        }
        if (!v->isObject()) {
            fail(key, "not an object");
            return {};
        }
        return v->toObject();
    }

    // Decodes a nested record with `Codec`, carrying this reader's path into its error.
    template <typename Codec>
    auto nested(const QString& key) {
        using T = std::remove_cvref_t<decltype(*Codec::decodeAt(QJsonObject{}, QString{}))>;
        const QJsonObject inner = object(key);
        // ok() also reflects failures of earlier keys, so once anything has failed the inner
        // record is not decoded at all.
        if (!ok()) {
            return T{};
        }
        auto value = Codec::decodeAt(inner, pathOf(key));
        if (!value) {
            failWith(value.error().message);
            return T{};
        }
        return *value;
    }

private:
    std::optional<qint64> toInt64(const QString& key, const QJsonValue& v) {
        if (!v.isDouble()) {
            fail(key, "not a number");
            return std::nullopt;
        }
        // The double serves the checks: 3.0 passes, 3.5 does not, and 9223372036854775807 rounds
        // up to 2^63 and is refused as well.
        const double d = v.toDouble();
        // Beyond ±2^63 a double no longer maps onto a 64-bit integer.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2233720368547758e18) {
            fail(key, "not an integer");
            return std::nullopt;
        }
        // The cast is defined only because the checks above came first. toInteger() returns a
        // number held as an integer exactly, so 9007199254740993 (2^53 + 1) keeps its last digit,
        // which the double would lose; the cast is merely the fallback.
        return v.toInteger(qint64(d));
    }

    // Held by reference, so the object must outlive the reader.
    const QJsonObject& o_;
    QString path_;
    QString error_;
};

// A record that does not decode is a Decoding error whose message names the failing key.
Error decodingError(QString why) {
    return Error{ErrorSource::decoding, 1, std::move(why)};
}

// The last step of each decoder. After a failure the value may hold placeholder zeros and empty
// texts, so it is passed on only when no read failed.
template <typename T>
Result<T> finish(const StrictReader& r, T value) {
    if (!r.ok()) {
        return decodingError(r.error());
    }
    return value;
}

void putOptional(QJsonObject& o, const char* key, const std::optional<qint64>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}

// Also guards share() against dividing by zero, since an absent, zero or negative limit fails
// here.
bool plausibleLimit(const std::optional<qint64>& limit) {
    return limit && *limit >= 1 && *limit <= 999'999;
}

// used ÷ limit; `used` is the explicit count, else what the limit and the remaining count imply (never below
// 0).
double share(const std::optional<qint64>& usedCount, qint64 limit, qint64 remaining) {
    // In doubles, so an extreme count cannot overflow.
    const double used = usedCount ? double(*usedCount) : std::max(double(limit) - double(remaining), 0.0);
    // A limit of 20 with 5 remaining and no used count gives 15 / 20 = 0.75; 30 used of 20 is
    // clamped to 1, and a negative used count to 0.
    return std::clamp(used / double(limit), 0.0, 1.0);
}

// The nested decoders share one entry point so an error names the full path ("quota.interactionsRemaining").
struct QuotaCodec {
    static Result<Quota> decodeAt(const QJsonObject& o, const QString& path) {
        StrictReader r(o, path);
        // Ranges are not checked while decoding: a negative count or a limit of 0 is accepted
        // here, and a limit is judged only when a progress is asked for.
        Quota q;
        q.conversationsRemaining = r.int64("conversationsRemaining");
        q.interactionsRemaining = r.int64("interactionsRemaining");
        q.conversationsUsed = r.optInt64("conversationsUsed");
        q.interactionsUsed = r.optInt64("interactionsUsed");
        q.conversationLimit = r.optInt64("conversationLimit");
        q.interactionLimit = r.optInt64("interactionLimit");
        q.petGensRemaining = r.optInt64("petGensRemaining");
        q.petGensUsed = r.optInt64("petGensUsed");
        q.petGenLimit = r.optInt64("petGenLimit");
        return finish(r, q);
    }
};

struct NeedsCodec {
    static Result<Needs> decodeAt(const QJsonObject& o, const QString& path) {
        StrictReader r(o, path);
        Needs n;
        // The levels are taken as sent; 120 would decode without an error.
        n.belly = r.number("belly");
        n.energy = r.number("energy");
        n.affinity = r.number("affinity");
        n.bond = r.number("bond");
        return finish(r, n);
    }
};

struct PetStateCodec {
    static Result<PetState> decodeAt(const QJsonObject& o, const QString& path) {
        StrictReader r(o, path);
        PetState s;
        s.mood = r.text("mood");
        s.needs = r.nested<NeedsCodec>("needs");
        return finish(r, s);
    }
};

struct SyncRespCodec {
    static Result<SyncResp> decodeAt(const QJsonObject& o, const QString& path) {
        StrictReader r(o, path);
        SyncResp s;
        // The order of the reads decides which key is reported: when both the token and the quota
        // are missing, the error names the token.
        s.token = r.text("token");
        s.state = r.nested<PetStateCodec>("state");
        s.quota = r.nested<QuotaCodec>("quota");
        return finish(r, s);
    }
};

struct StateRespCodec {
    static Result<StateResp> decodeAt(const QJsonObject& o, const QString& path) {
        StrictReader r(o, path);
        StateResp s;
        s.state = r.nested<PetStateCodec>("state");
        s.quota = r.nested<QuotaCodec>("quota");
        return finish(r, s);
    }
};

template <typename Codec>
auto parseBody(const QByteArray& body) -> decltype(Codec::decodeAt({}, {})) {
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(body, &parseError);
    // Empty or malformed input and a top-level array are refused here, so the codec is only given
    // an object.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        return decodingError(QStringLiteral("body: not a JSON object"));
    }
    // The temporary object lives until decodeAt() returns, which covers the time the reader inside
    // refers to it.
    return Codec::decodeAt(doc.object(), QString());
}

}  // namespace

std::optional<double> Quota::conversationProgress() const {
    if (!plausibleLimit(conversationLimit)) {
        return std::nullopt;
    }
    return share(conversationsUsed, *conversationLimit, conversationsRemaining);
}

// An explicit used count wins over the remaining one. A limit of 4 with 1 remaining and no used
// count gives 0.75; with neither count the result is 0.
std::optional<double> Quota::petGenProgress() const {
    if (!plausibleLimit(petGenLimit)) {
        return std::nullopt;
    }
    // Without a remaining count nothing counts as used.
    return share(petGensUsed, *petGenLimit, petGensRemaining.value_or(*petGenLimit));
}

Result<Quota> Quota::fromJson(const QJsonObject& o) {
    return QuotaCodec::decodeAt(o, QString());
}

QJsonObject Quota::toJson() const {
    // These two are written even when 0, because decoding requires them.
    QJsonObject o{{"conversationsRemaining", conversationsRemaining},
                  {"interactionsRemaining", interactionsRemaining}};
    putOptional(o, "conversationsUsed", conversationsUsed);
    putOptional(o, "interactionsUsed", interactionsUsed);
    putOptional(o, "conversationLimit", conversationLimit);
    putOptional(o, "interactionLimit", interactionLimit);
    putOptional(o, "petGensRemaining", petGensRemaining);
    putOptional(o, "petGensUsed", petGensUsed);
    putOptional(o, "petGenLimit", petGenLimit);
    return o;
}

Result<Needs> Needs::fromJson(const QJsonObject& o) {
    return NeedsCodec::decodeAt(o, QString());
}

QJsonObject Needs::toJson() const {
    return {{"belly", belly}, {"energy", energy}, {"affinity", affinity}, {"bond", bond}};
}

Result<PetState> PetState::fromJson(const QJsonObject& o) {
    return PetStateCodec::decodeAt(o, QString());
}

QJsonObject PetState::toJson() const {
    return {{"mood", mood}, {"needs", needs.toJson()}};
}

Result<SyncResp> SyncResp::fromJson(const QJsonObject& o) {
    return SyncRespCodec::decodeAt(o, QString());
}

Result<SyncResp> SyncResp::parse(const QByteArray& body) {
    return parseBody<SyncRespCodec>(body);
}

// The session token is written out as it stands, so the result needs the same care as the token
// itself.
QJsonObject SyncResp::toJson() const {
    return {{"token", token}, {"state", state.toJson()}, {"quota", quota.toJson()}};
}

Result<StateResp> StateResp::fromJson(const QJsonObject& o) {
    return StateRespCodec::decodeAt(o, QString());
}

Result<StateResp> StateResp::parse(const QByteArray& body) {
    return parseBody<StateRespCodec>(body);
}

QJsonObject StateResp::toJson() const {
    return {{"state", state.toJson()}, {"quota", quota.toJson()}};
}

}  // namespace orvik
