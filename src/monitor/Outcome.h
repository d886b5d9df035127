#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace orvik {

// What a connector step yields: its value, or the message of the step that failed. Callers stop at the first
// failure and pass its message on, so a failure never carries an empty message.
template <typename T = std::monostate>
class [[nodiscard]] Outcome {
public:
    Outcome() requires std::is_same_v<T, std::monostate> : state_(std::monostate{}) {}
    Outcome(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor): `return value;`

    static Outcome failure(QString message) {
        return Outcome(Failure{message.isEmpty() ? QStringLiteral("failed") : std::move(message)});
    }
    static Outcome success() requires std::is_same_v<T, std::monostate> { return Outcome(); }

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(state_); }
    T& value() { return std::get<T>(state_); }
    // Empty on success.
    QString error() const { return ok() ? QString() : std::get<Failure>(state_).message; }

    // Carries a failure over to an outcome of another type.
    template <typename U>
    Outcome<U> failureAs() const {
        return Outcome<U>::failure(error());
    }

private:
    struct Failure {
        QString message;
    };
    explicit Outcome(Failure failure) : state_(std::move(failure)) {}
    std::variant<T, Failure> state_;
};

}  // namespace orvik
