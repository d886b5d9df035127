#pragma once

#include <QString>
#include <QVariant>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvik {

// Where a failure comes from. An error's `code` means what its source says below; later subsystems add their
// source here, one line each.
enum class ErrorSource {
    chat,        // a refusal of the cloud service; code: ChatError::Kind, message: the text it carries
    petService,  // the cloud's pet paths: a refusal with the server's own text (code: the HTTP status) or a
                 // connection failure (code: NetError)
    service,     // an answer of the cloud service that cannot be used; code 502
    transport,   // the HTTP client's failure passed on unchanged; code: NetError
    decoding,    // a record that does not decode; the message names the failing key
    signIn,      // the sign-in token exchange; codes 1 to 9
    browser,     // the browser step of the sign-in; code: AuthSession's own
    update,      // the update download; code: the HTTP status
    file,        // a file that could not be read, made or written
    connector,   // a step of connecting an agent
    cancelled,   // the work was cancelled or replaced
    generation,  // the animation pipeline; code: GenError's case; detail: the GenError
    style,       // turning a photo into the pet's style; code: StyleError's case in declaration order
                 // (submitFailed, taskFailed, noImage, downloadFailed, timeout); detail: the service's raw
                 // text of submitFailed and taskFailed
    pack,        // building or reading a pet pack
    job,         // a creation or fill job's failure, already classified (GenFailureError); code:
                 // GenFailureClass; detail: the GenFailure
    relay,       // the relay service
    speech,      // a speech service: synthesis or voice enrolment; code: SpeechFailure
    keychain,  // the platform's secret store refused or did not answer; message: its own text, never a value
};

// A failure: its source, the source's code and a description for the user or the log. Where a reader needs
// more than the code and the text (the failure classifier of the creation jobs does), `detail` carries the
// source's own value, as its line above says.
struct Error {
    Error() = default;
    Error(ErrorSource source, int code, QString message, QVariant detail = {})
        : source(source), code(code), message(std::move(message)), detail(std::move(detail)) {}

    ErrorSource source = ErrorSource::service;
    int code = 0;
    QString message;
    QVariant detail;

    bool is(ErrorSource s) const { return source == s; }
    template <typename Code>
    bool is(ErrorSource s, Code c) const {
        return source == s && code == int(c);
    }
    bool operator==(const Error&) const = default;
};

// The failure side of a Result, as std::unexpected: `return Unexpected(error);`.
template <typename E>
class Unexpected {
public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

// A value or the error that took its place, with std::expected's member names (we are on C++20). An E also
// converts on its own, so `return error;` reads as `return Unexpected(error);`.
//
// The rule for the whole program: a step that can fail returns a Result; std::optional only where absence is
// normal (a file that is not there, a setting never stored); bool only for yes/no questions.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, E>, "a value and its error must differ");

public:
    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    Result(Unexpected<E> failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}  // NOLINT

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T value_or(U&& fallback) && {
        return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
    }

    const E& error() const& { return std::get<1>(state_); }
    E& error() & { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

// A step without a value: success or its error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit by design
    Result(Unexpected<E> failure) : error_(std::move(failure).error()), failed_(true) {}  // NOLINT

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const {}

    const E& error() const& { return error_; }
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace orvik
