#include <gtest/gtest.h>

#include "platform/SecretBackend.h"

using namespace orvik;

TEST(SecretBackend, MemoryBackendRoundTripAndUnavailable) {
    MemorySecretBackend b;
    EXPECT_TRUE(b.save("svc", "acct", "v"));
    EXPECT_EQ(b.read("svc", "acct"), "v");
    EXPECT_EQ(b.read("svc", "other"), std::nullopt);
    b.setUnavailable(true);
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(b.save("svc", "acct", "w"));
    b.setUnavailable(false);
    EXPECT_TRUE(b.remove("svc", "acct"));
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
}
