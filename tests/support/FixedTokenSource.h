#pragma once

#include <optional>

#include "cloud/AccessTokenSource.h"

namespace orvik::test {

// A token source that gives what the test put in, counting the questions. Header-only: only the test
// executables that link the cloud clients include it.
struct FixedTokenSource : AccessTokenSource {
    std::optional<QString> token;
    int asked = 0;
    QCoro::Task<std::optional<QString>> accessToken() override {
        ++asked;
        co_return token;
    }
};

}  // namespace orvik::test
