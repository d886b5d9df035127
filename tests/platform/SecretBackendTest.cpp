/*
 * Runs MemorySecretBackend through its normal calls, its simulated outage and its record of calls
 * made on the main thread.
 */
#include <gtest/gtest.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/SecretBackend.h"

using namespace orvik;

TEST(SecretBackend, MemoryBackendRoundTripAndUnavailable) {
    MemorySecretBackend b;
    EXPECT_TRUE(b.save("svc", "acct", "v"));
    EXPECT_EQ(b.read("svc", "acct"), "v");
    EXPECT_EQ(b.read("svc", "other"), std::nullopt);
    b.setUnavailable(true);
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
    const Result<void> refused = b.save("svc", "acct", "w");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ErrorSource::keychain));
    // Removing needs the backend too, so it is refused during the outage and succeeds once that is
    // over.
    EXPECT_FALSE(b.remove("svc", "acct"));
    b.setUnavailable(false);
    EXPECT_TRUE(b.remove("svc", "acct"));
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
}

// The seam that tells a test whether the window would have waited on the keychain.
TEST(SecretBackend, MemoryBackendNotesTheCallsMadeOnTheMainThread) {
    MemorySecretBackend b;
    (void)b.save("svc", "before", "v");
    b.watchMainThread(true);
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
    // Removing an item that was not there counts as success.
    EXPECT_TRUE(b.remove("svc", "gone"));
    QThreadPool pool;
    // Waiting here makes sure the worker's call is over before the counts are read.
    QtConcurrent::run(&pool, [&b] { (void)b.save("svc", "elsewhere", "v"); }).waitForFinished();
    EXPECT_EQ(b.mainThreadCalls(), (QStringList{"read svc/acct", "remove svc/gone"}));
    // The read, the remove and the worker's save make 3; the save before watching began is not
    // counted.
    EXPECT_EQ(b.watchedCalls(), 3);
    b.watchMainThread(false);
    (void)b.read("svc", "acct");
    // Switching the watch off keeps the list; switching it on again starts an empty one.
    EXPECT_EQ(b.mainThreadCalls().size(), 2);
    b.watchMainThread(true);
    EXPECT_TRUE(b.mainThreadCalls().isEmpty());
}
