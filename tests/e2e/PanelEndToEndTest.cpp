// The real `orvik` binary with ORVIK_SHOW_PANEL=1 under Xvfb with a tray host, its cloud on loopback in this
// process: a message typed into the chat field through XTEST and sent with Return streams the cloud's reply
// into the timeline. Every wait is bounded; children are killed when the test ends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>
#include <optional>

#include "Harness.h"
#include "core/SettingKeys.h"
#include "support/FakeCloud.h"

namespace {

using namespace orvik::e2e;
using orvik::test::FakeCloud;

const QString kPanelTitle = QStringLiteral("Orvik panel");

// The settings file's value of a key, read as the program last wrote it.
QJsonValue storedSetting(const Sandbox& sandbox, const QString& key) {
    QFile file(sandbox.home() + QStringLiteral("/.config/orvik/defaults.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object().value(key);
}

}  // namespace

TEST(PanelEndToEnd, ATypedMessageIsSentWithReturnAndTheReplyStreamsIntoTheTimeline) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    const QProcessEnvironment env = sandbox.env(x.display());

    FakeCloud cloud;
    cloud.chatPieces = {"你好", "呀，", "我一直", "在这儿。"};
    QProcessEnvironment appEnv = env;
    appEnv.insert("ORVIKPAL_API_URL", cloud.base());
    appEnv.insert("ORVIK_SHOW_PANEL", "1");
    appEnv.insert("ORVIK_DEBUG", "1");
    Child app;
    ASSERT_TRUE(app.start(ORVIK_BINARY, {}, appEnv));
    // The desktop pet comes once its frames are read, at the bottom right, where on this screen it overlaps
    // the panel's input row: whichever comes first, the panel stays in front.
    ASSERT_TRUE(serveUntil(
        app,
        [&] {
            return app.output().contains("[SHOWPANEL] shown=true") &&
                   app.output().contains("[DESKPET] shown at");
        },
        kLineMs))
        << app.output().toStdString();
    const auto found =
        runServing(app, POINTER_PROBE, {"settle", kPanelTitle, "300", QString::number(kStartMs)}, env);
    ASSERT_TRUE(found) << app.output().toStdString();
    const QRect panel = parseRect(*found);
    ASSERT_FALSE(panel.isEmpty()) << found->toStdString();
    // The first sync has come and gone: the chat is ready.
    ASSERT_TRUE(serveUntil(
        app, [&] { return cloud.count("/api/sync") >= 1; }, kLineMs));

    const QString before = grabScreen(sandbox, x.display(), "panel-chat-before.png");
    ASSERT_FALSE(before.isEmpty());

    // The chat field is the input row at the bottom of the panel: 14 points of margin, the field left of the
    // send button.
    const QPoint field(panel.left() + 14 + 80, panel.bottom() - 14 - 16);
    ASSERT_TRUE(runServing(app, POINTER_PROBE,
                           {"click", QString::number(field.x()), QString::number(field.y())}, env));
    ASSERT_TRUE(runServing(app, POINTER_PROBE, {"type", "  Hello, pet!  "}, env));
    ASSERT_TRUE(runServing(app, POINTER_PROBE, {"key", "Return"}, env));

    ASSERT_TRUE(serveUntil(
        app, [&] { return cloud.count("/api/chat") == 1; }, kLineMs))
        << "no chat request; see the program's output:\n"
        << app.output().toStdString();
    EXPECT_EQ(cloud.lastBody("/api/chat").value("message").toString(), "Hello, pet!");
    // The answer is booked only when the reply's own row in the timeline holds text: the care counter counts
    // it.
    const QString chats = orvik::SettingKeys::careChatCount.name;
    EXPECT_TRUE(serveUntil(
        app, [&] { return storedSetting(sandbox, chats).toDouble() == 1; }, kLineMs))
        << app.output().toStdString();
    // Let the scroll to the new messages finish before the picture.
    serveUntil(
        app, [] { return false; }, 800);
    const QString after = grabScreen(sandbox, x.display(), "panel-chat-reply.png");
    ASSERT_FALSE(after.isEmpty());
    std::cout << "screenshots: " << before.toStdString() << " " << after.toStdString() << "\n";

    const QImage first(before);
    const QImage second(after);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // The timeline (between the quota card and the input row) now shows the two messages.
    const QRect timeline(panel.left() + 20, panel.top() + 240, panel.width() - 40, panel.height() - 320);
    EXPECT_GT(differingPixels(first, second, timeline), 500)
        << "the timeline did not change; see " << after.toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running);
}
