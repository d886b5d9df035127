#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>

#include "platform/UrlHandover.h"

using namespace orvik;

TEST(UrlHandover, SecondInstanceForwardsUrlsToTheFirst) {
    QTemporaryDir dir;
    const QString name = dir.path() + "/run/orvik/handover.sock";
    UrlHandover first(name);
    ASSERT_TRUE(first.listen());
    EXPECT_EQ(QFileInfo(dir.path() + "/run/orvik").permissions() & 0x0077, 0);

    UrlHandover second(name);
    EXPECT_FALSE(second.listen());  // the first one is alive

    QSignalSpy spy(&first, &UrlHandover::urlsReceived);
    const QList<QUrl> urls{QUrl("orvikpal://auth/callback?code=abc&state=xyz")};
    // The sender blocks while it waits, so it runs off this thread while the receiver's event loop turns.
    auto sent = QtConcurrent::run([&] { return UrlHandover::forward(name, urls); });
    ASSERT_TRUE(spy.wait(5000));
    sent.waitForFinished();
    EXPECT_TRUE(sent.result());
    EXPECT_EQ(spy.at(0).at(0).value<QList<QUrl>>(), urls);
}

TEST(UrlHandover, ForwardWithoutRunningInstanceFails) {
    QTemporaryDir dir;
    EXPECT_FALSE(UrlHandover::forward(dir.path() + "/none.sock", {QUrl("orvikpal://x")}, 200));
}
