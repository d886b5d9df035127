#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

#include "cloud/ChatError.h"

namespace orvik {

// Why a cloud call failed: either one of the service's refusals (`chat`), or an error with a domain, a code
// and a user text. Domains: "OrvikAPI.pet" (a refusal with the server's own text on a /api/pet/ path, a
// failed image fetch, and every connection failure of the transport), "OrvikAPI" (an unusable answer, code
// 502), "HttpClient" (a connection failure passed on unchanged, code = NetError), "Decoding" (an answer that
// does not decode as its record), "AuthSession" (the token endpoint).
struct ApiError {
    std::optional<ChatError> chat;
    QString domain;
    int code = 0;
    QString message;

    static ApiError of(ChatError error) { return ApiError{std::move(error), {}, 0, {}}; }
    static ApiError of(QString domain, int code, QString message) {
        return ApiError{std::nullopt, std::move(domain), code, std::move(message)};
    }

    bool is(ChatError::Kind kind) const { return chat && chat->kind() == kind; }
    bool isDomain(const QString& d) const { return !chat && domain == d; }
    bool operator==(const ApiError&) const = default;
};

// The value of a cloud call or its error.
template <typename T>
class ApiResult {
public:
    ApiResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}         // NOLINT: implicit by design
    ApiResult(ApiError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    ApiResult(ChatError error) : ApiResult(ApiError::of(std::move(error))) {}    // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }
    const T* operator->() const { return &value(); }
    const ApiError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, ApiError> v_;
};

template <>
class ApiResult<void> {
public:
    ApiResult() = default;
    ApiResult(ApiError error) : error_(std::move(error)) {}                 // NOLINT
    ApiResult(ChatError error) : error_(ApiError::of(std::move(error))) {}  // NOLINT

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const ApiError& error() const { return *error_; }

private:
    std::optional<ApiError> error_;
};

}  // namespace orvik
