#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "core/KeychainSecret.h"
#include "platform/HttpClient.h"
#include "platform/SecretBackend.h"
#include "support/FakeCloud.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

namespace orvik::test {

// A temporary home, an in-memory keychain, the fake cloud (ORVIKPAL_API_URL points at it), a bootstrap not
// yet fetched and a fresh client.
class CloudTest : public ::testing::Test {
protected:
    CloudTest() { SecretBackend::setShared(&keychain); }
    ~CloudTest() override { SecretBackend::setShared(nullptr); }

    void storeAccessToken(const QString& token) {
        KeychainSecret::save(token, KeychainItems::authService, KeychainItems::accessTokenAccount);
    }
    void storeRefreshToken(const QString& token) {
        KeychainSecret::save(token, KeychainItems::authService, KeychainItems::refreshTokenAccount);
    }

    TempHome home;
    MemorySecretBackend keychain;
    FakeCloud cloud;
    CloudConfig config;
    OrvikAPI api{test::http(), OrvikAPIConfig::resolveBase(), QStringLiteral("tester@menubar")};
};

}  // namespace orvik::test
