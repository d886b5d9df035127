/*
 * Checks decoding of the sync and state answers, encoding them again, and the progress fractions
 * computed from the quota counts. parse starts from raw JSON text and fromJson from an object;
 * both give the record or an error whose message names the path of the offending key. Decoding is
 * all or nothing, so one bad listed key rejects the answer. An absent count is kept apart from
 * zero throughout, because the progress depends on which counts were given.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/CloudRecords.h"

using namespace orvik;

namespace {

QJsonObject object(const char* json) {
    // Malformed text yields an empty object instead of an error, so a typo in a literal would show
    // up as a missing key.
    return QJsonDocument::fromJson(json).object();
}

// Holds the special cases the tests draw on: an unlisted key (extra), a fractional need, an
// optional count that is null (petGenLimit) and one that is left out (interactionsUsed).
const char* kSync = R"({
  "token": "t-1", "extra": [1, 2],
  "state": {"mood": "calm", "needs": {"belly": 80, "energy": 70.5, "affinity": 60, "bond": 0}},
  "quota": {"conversationsRemaining": 18, "interactionsRemaining": 40, "conversationsUsed": 2,
            "conversationLimit": 20, "petGenLimit": null}
})";

// Replaces one key of the sync answer's quota object (undefined removes it).
QByteArray syncWithQuotaKey(const QString& key, const QJsonValue& value) {
    QJsonObject root = object(kSync);
    QJsonObject quota = root.value("quota").toObject();
    if (value.isUndefined()) {
        quota.remove(key);
    } else {
        quota.insert(key, value);
    }
    // quota is a copy of the nested object, so the edit takes effect only once it is put back into
    // root.
    root.insert("quota", quota);
    return QJsonDocument(root).toJson();
}

}  // namespace

TEST(CloudRecords, SyncAnswerDecodesWithNullOptionalsAbsent) {
    const auto sync = SyncResp::parse(kSync);
    ASSERT_TRUE(sync) << sync.error().message.toStdString();
    EXPECT_EQ(sync->token, "t-1");
    EXPECT_EQ(sync->state.mood, "calm");
    EXPECT_DOUBLE_EQ(sync->state.needs.energy, 70.5);
    EXPECT_EQ(sync->quota.conversationsRemaining, 18);
    EXPECT_EQ(sync->quota.conversationsUsed, 2);
    EXPECT_EQ(sync->quota.petGenLimit, std::nullopt);
    EXPECT_EQ(sync->quota.interactionsUsed, std::nullopt);
}

TEST(CloudRecords, AnyBadListedKeyFailsTheWholeAnswer) {
    struct Case {
        const char* key;
        QJsonValue value;
        const char* error;
    };
    // Required and optional keys differ only when the value is absent or null: a required count
    // then fails as missing, while an optional one decodes as absent. A wrong type or a fraction
    // fails for both, so 2.5 is refused for petGenLimit just as 1.5 is for conversationsRemaining.
    const Case cases[] = {
        {"interactionsRemaining", QJsonValue::Undefined, "quota.interactionsRemaining: missing"},
        {"interactionsRemaining", QJsonValue::Null, "quota.interactionsRemaining: missing"},
        {"conversationsRemaining", "18", "quota.conversationsRemaining: not a number"},
        {"conversationsRemaining", 1.5, "quota.conversationsRemaining: not an integer"},
        {"petGensUsed", "3", "quota.petGensUsed: not a number"},  // optional, but mistyped
        {"petGenLimit", 2.5, "quota.petGenLimit: not an integer"},
        {"conversationLimit", QJsonArray{20}, "quota.conversationLimit: not a number"},
    };
    for (const auto& c : cases) {
        const auto sync = SyncResp::parse(syncWithQuotaKey(c.key, c.value));
        ASSERT_FALSE(sync) << c.key;
        // Compares source and code along with the message. The outer parentheses keep the macro
        // from splitting the braces at their commas.
        EXPECT_EQ(sync.error(), (Error{ErrorSource::decoding, 1, c.error}));
    }

    // Only bond is left out, so the message has to carry the full path down to it.
    const auto state =
        StateResp::fromJson(object(R"({"state":{"mood":"calm","needs":{"belly":1,"energy":1,"affinity":1}},
                                                "quota":{"conversationsRemaining":1,"interactionsRemaining":1}})"));
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message, "state.needs.bond: missing");
    const auto notObject = StateResp::fromJson(object(R"({"state":[],"quota":{}})"));
    ASSERT_FALSE(notObject);
    EXPECT_EQ(notObject.error().message, "state: not an object");
    // JSON that is not an object and text that breaks off midway must both fail, not decode as an
    // empty answer.
    EXPECT_FALSE(SyncResp::parse("[1]"));
    EXPECT_FALSE(SyncResp::parse("{\"token\":"));
    EXPECT_FALSE(
        PetState::fromJson(object(R"({"mood":3,"needs":{"belly":1,"energy":1,"affinity":1,"bond":1}})")));
}

TEST(CloudRecords, EncodingLeavesAbsentCountsOutAndRoundTrips) {
    const auto sync = SyncResp::parse(kSync);
    ASSERT_TRUE(sync);
    const QJsonObject quota = sync->quota.toJson();
    // The count was null in the input and is dropped on output, not written as zero, so decoding
    // again gives an equal quota.
    EXPECT_FALSE(quota.contains("petGenLimit"));
    EXPECT_FALSE(quota.contains("interactionsUsed"));
    EXPECT_EQ(quota.value("conversationLimit").toInteger(), 20);

    const auto again = SyncResp::fromJson(sync->toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->quota, sync->quota);
    EXPECT_EQ(again->token, sync->token);
    EXPECT_EQ(again->state.needs.toJson(), sync->state.needs.toJson());
}

TEST(CloudRecords, QuotaEqualityTellsAbsentFromZero) {
    Quota a;
    Quota b;
    EXPECT_EQ(a, b);
    // Zero and absent lead to different results elsewhere: with a limit of 5 and 2 remaining, an
    // absent used count gives a progress of 0.6 taken from the remaining count, while a given one
    // is used directly.
    b.petGensUsed = 0;
    EXPECT_NE(a, b);
    a.petGensUsed = 0;
    EXPECT_EQ(a, b);
}

TEST(CloudRecords, ConversationProgress) {
    struct Case {
        std::optional<qint64> limit;
        qint64 remaining;
        std::optional<qint64> used;
        std::optional<double> expected;
    };
    // The fraction is used over limit, where a missing used count is taken as limit minus
    // remaining: 20 and 15 leave 5 used, so 0.25. A limit of zero or less gives no progress, nor
    // does 1'000'000, while 999'999 still does. In the last row limit minus remaining does not fit
    // in a qint64, so a plain integer subtraction would overflow; the result must still be 1.0.
    const Case cases[] = {
        {std::nullopt, 0, 5, std::nullopt},
        {0, 0, 0, std::nullopt},
        {-5, 0, 0, std::nullopt},
        {1'000'000, 0, 0, std::nullopt},
        {999'999, 999'999, std::nullopt, 0.0},
        {20, 25, std::nullopt, 0.0},  // more left than the limit: nothing counts as used
        {20, 15, std::nullopt, 0.25},
        {20, 0, 30, 1.0},  // clamped
        {20, 0, -3, 0.0},
        {20, 20, 5, 0.25},  // an explicit used count wins over the remaining count
        {20, std::numeric_limits<qint64>::min(), std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        Quota q;
        q.conversationLimit = c.limit;
        q.conversationsRemaining = c.remaining;
        q.conversationsUsed = c.used;
        EXPECT_EQ(q.conversationProgress(), c.expected) << c.limit.value_or(-1) << " " << c.remaining;
    }
}

TEST(CloudRecords, PetGenProgress) {
    struct Case {
        std::optional<qint64> limit;
        std::optional<qint64> remaining;
        std::optional<qint64> used;
        std::optional<double> expected;
    };
    // Here the remaining count is optional too. A limit of 5 with 9 remaining would come to -0.8
    // and is held at 0.0.
    const Case cases[] = {
        {5, std::nullopt, std::nullopt, 0.0},  // without a remaining count nothing is used
        {5, 2, std::nullopt, 0.6},
        {5, 9, std::nullopt, 0.0},
        {5, 2, 1, 0.2},
        {0, 0, 0, std::nullopt},
        {std::nullopt, 2, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        Quota q;
        q.petGenLimit = c.limit;
        q.petGensRemaining = c.remaining;
        q.petGensUsed = c.used;
        const auto p = q.petGenProgress();
        // After this check both optionals are set or both are empty, so testing p alone is enough
        // before dereferencing the two.
        ASSERT_EQ(p.has_value(), c.expected.has_value());
        if (p) {
            // 0.6 and 0.2 have no exact binary form, so a small tolerance is needed; the
            // conversation fractions above are exact and can be compared with EXPECT_EQ.
            EXPECT_DOUBLE_EQ(*p, *c.expected);
        }
    }
}
