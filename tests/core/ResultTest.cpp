/*
 * Checks the type that carries either a value or an error, and the error itself. Two small helpers
 * act as callers would: split returns a value or one of two errors, and check passes a failure
 * from split on as a Result<void>. The tests then look at access, fallback values, matching by
 * source and code, and the extra value an error can carry.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "core/Result.h"

using namespace orvik;

namespace {

enum class Why { missing = 3, broken = 4 };

Result<QStringList> split(const QString& text) {
    if (text.isEmpty()) {
        return Unexpected(Error{ErrorSource::decoding, int(Why::missing), "empty"});
    }
    if (text == "?") {
        return Error{ErrorSource::decoding, int(Why::broken), "broken"};  // an Error converts on its own
    }
    return text.split(',');
}

Result<void> check(const QString& text) {
    // The failed result is an rvalue on return, so its error can be moved out rather than copied;
    // the list type it came from no longer matters.
    if (auto parts = split(text); !parts) {
        return std::move(parts).error();  // carried over to a result of another type
    }
    return {};
}

}  // namespace

TEST(Result, HoldsTheValueOrTheError) {
    const auto ok = split("a,b");
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok);
    EXPECT_EQ(*ok, (QStringList{"a", "b"}));
    EXPECT_EQ(ok->size(), 2);
    EXPECT_EQ(ok.value_or(QStringList{"x"}), (QStringList{"a", "b"}));

    const auto empty = split("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.error(), (Error{ErrorSource::decoding, 3, "empty"}));
    // Given a source and an enum value, is() needs both to match; given a source alone, it ignores
    // the code.
    EXPECT_TRUE(empty.error().is(ErrorSource::decoding, Why::missing));
    EXPECT_FALSE(empty.error().is(ErrorSource::decoding, Why::broken));
    EXPECT_FALSE(empty.error().is(ErrorSource::file));
    EXPECT_EQ(empty.value_or(QStringList{"x"}), QStringList{"x"});
    // Asking a failed result for its value throws, so callers test it first or use value_or.
    EXPECT_THROW((void)empty.value(), std::bad_variant_access);
}

TEST(Result, VoidCarriesOnlyTheError) {
    EXPECT_TRUE(check("a"));
    const Result<void> failed = check("?");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "broken");
    EXPECT_TRUE(failed.error().is(ErrorSource::decoding, Why::broken));
}

TEST(Result, ErrorCarriesItsSourcesValue) {
    // QVariant needs this operator to compare two payloads by content; the last check below relies
    // on it.
    struct Payload {
        QStringList names;
        bool operator==(const Payload&) const = default;
    };
    const Error plain{ErrorSource::generation, 2, "text"};
    EXPECT_FALSE(plain.detail.isValid());

    const Error carrying{ErrorSource::generation, 2, "text", QVariant::fromValue(Payload{{"idle", "wave"}})};
    ASSERT_TRUE(carrying.detail.canConvert<Payload>());
    EXPECT_EQ(carrying.detail.value<Payload>().names, (QStringList{"idle", "wave"}));
    // Two errors with the same code and text but different values are different failures.
    EXPECT_NE(carrying, plain);
    EXPECT_NE(carrying, (Error{ErrorSource::generation, 2, "text", QVariant::fromValue(Payload{{"idle"}})}));
    EXPECT_EQ(carrying,
              (Error{ErrorSource::generation, 2, "text", QVariant::fromValue(Payload{{"idle", "wave"}})}));
}
