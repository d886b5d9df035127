// The studio window as a user meets it: the real `orvik` binary under Xvfb with a tray host, its panel open
// on the pet tab and its cloud on loopback in this process. The persona bar's menu item "＋ 新建自定义宠物…"
// opens the studio titled "新建桌面宠物"; the profile card's "对话改…" turns that same window into
// "对话改人设", and a line typed there and sent with Return reaches the guide and its answer shows. Every
// wait is bounded; children are killed when the test ends. Without Xvfb the test is skipped.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <iostream>
#include <optional>

#include "Harness.h"
#include "support/FakeCloud.h"

namespace {

using namespace orvik::e2e;
using orvik::test::FakeCloud;

const QString kCreateTitle = QStringLiteral("新建桌面宠物");
const QString kEditTitle = QStringLiteral("对话改人设");
const QSize kStudioSize(520, 640);

// The share of sampled pixels of `area` that are the root window's black: what no window covers.
double blackShare(const QImage& picture, const QRect& area) {
    int black = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            black += picture.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
            ++all;
        }
    }
    return all == 0 ? 1.0 : double(black) / all;
}

QStringList at(const QPoint& point) {
    return {QStringLiteral("click"), QString::number(point.x()), QString::number(point.y())};
}

}  // namespace

TEST(StudioEndToEnd, ThePanelOpensTheStudioToCreateThenRetitlesItToEditAndAMessageReachesTheGuide) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    const QProcessEnvironment env = sandbox.env(x.display());

    FakeCloud cloud;
    QProcessEnvironment appEnv = env;
    appEnv.insert("ORVIKPAL_API_URL", cloud.base());
    appEnv.insert("ORVIK_SHOW_PANEL", "pet");
    appEnv.insert("ORVIK_DEBUG", "1");
    Child app;
    ASSERT_TRUE(app.start(ORVIK_BINARY, {}, appEnv));
    ASSERT_TRUE(serveUntil(
        app, [&] { return !lineStartingWith(app.output(), "[SHOWPANEL] studioEdit=").isEmpty(); }, kLineMs))
        << app.output().toStdString();
    const QRectF menuButton =
        parsePlace(lineStartingWith(app.output(), "[SHOWPANEL] personaMenu="), QStringLiteral("personaMenu"));
    const QRectF editButton =
        parsePlace(lineStartingWith(app.output(), "[SHOWPANEL] studioEdit="), QStringLiteral("studioEdit"));
    ASSERT_FALSE(menuButton.isEmpty()) << app.output().toStdString();
    ASSERT_FALSE(editButton.isEmpty()) << app.output().toStdString();
    // The panel is mapped and still before anything is pressed on it.
    ASSERT_TRUE(
        runServing(app, POINTER_PROBE, {"settle", "Orvik panel", "300", QString::number(kStartMs)}, env))
        << app.output().toStdString();

    // The persona bar's menu; its last item is "＋ 新建自定义宠物…", reached from the keyboard with Up. A
    // menu still on its way when the keys came is tried again, given longer; a press on the button while the
    // menu is open closes it, so the attempt after that opens it afresh.
    std::optional<QString> created;
    for (int attempt = 1; attempt <= 3 && !created; ++attempt) {
        ASSERT_TRUE(runServing(app, POINTER_PROBE, at(menuButton.center().toPoint()), env));
        serveUntil(
            app, [] { return false; }, 400 * attempt);
        ASSERT_TRUE(runServing(app, POINTER_PROBE, {"key", "Up", "Return"}, env));
        created = runServing(app, POINTER_PROBE, {"settle", kCreateTitle, "300", "5000"}, env);
    }
    ASSERT_TRUE(created) << "no window titled " << kCreateTitle.toStdString() << ": "
                         << app.output().toStdString();
    const QRect studio = parseRect(*created);
    EXPECT_EQ(studio.size(), kStudioSize) << created->toStdString();
    // The welcome line of a new pet is asked for, and shown once it came.
    ASSERT_TRUE(serveUntil(
        app, [&] { return cloud.count("/api/pet/line") == 1; }, kLineMs));
    EXPECT_EQ(cloud.lastBody("/api/pet/line").value("kind").toString(), "studio_welcome");
    serveUntil(
        app, [] { return false; }, 500);
    const QString createShot = grabScreen(sandbox, x.display(), "studio-create.png");
    ASSERT_FALSE(createShot.isEmpty());
    const QImage createPicture(createShot);
    ASSERT_FALSE(createPicture.isNull());
    EXPECT_LT(blackShare(createPicture, studio), 0.05)
        << "the studio is not drawn; see " << createShot.toStdString();

    // "对话改…" while the studio is open: the same window, retitled, and no window of the old title.
    ASSERT_TRUE(runServing(app, POINTER_PROBE, at(editButton.center().toPoint()), env));
    const auto edited =
        runServing(app, POINTER_PROBE, {"settle", kEditTitle, "300", QString::number(kStartMs)}, env);
    ASSERT_TRUE(edited) << "no window titled " << kEditTitle.toStdString() << ": "
                        << app.output().toStdString();
    EXPECT_EQ(parseRect(*edited), studio) << edited->toStdString();
    EXPECT_FALSE(runServing(app, POINTER_PROBE, {"window", kCreateTitle, "300"}, env));
    ASSERT_TRUE(serveUntil(
        app, [&] { return cloud.count("/api/pet/line") == 2; }, kLineMs));
    EXPECT_EQ(cloud.lastBody("/api/pet/line").value("kind").toString(), "studio_welcome_edit");
    serveUntil(
        app, [] { return false; }, 500);
    const QString editShot = grabScreen(sandbox, x.display(), "studio-edit.png");
    ASSERT_FALSE(editShot.isEmpty());

    // The input row sits at the bottom of the window, 12 points in, the field left of the send button.
    ASSERT_TRUE(runServing(app, POINTER_PROBE, at({studio.left() + 120, studio.bottom() - 25}), env));
    ASSERT_TRUE(runServing(app, POINTER_PROBE, {"type", "Call me boss from now on"}, env));
    ASSERT_TRUE(runServing(app, POINTER_PROBE, {"key", "Return"}, env));
    ASSERT_TRUE(serveUntil(
        app, [&] { return cloud.count("/api/pet/guide") == 1; }, kLineMs))
        << "no guide request; see the program's output:\n"
        << app.output().toStdString();
    const QJsonObject guide = cloud.lastBody("/api/pet/guide");
    EXPECT_EQ(guide.value("mode").toString(), "edit");
    const QJsonArray messages = guide.value("messages").toArray();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().toObject().value("role").toString(), "user");
    EXPECT_EQ(messages.last().toObject().value("content").toString(), "Call me boss from now on");
    // Let the answer's bubble and the scroll to it settle before the picture.
    serveUntil(
        app, [] { return false; }, 800);
    const QString replyShot = grabScreen(sandbox, x.display(), "studio-edit-reply.png");
    ASSERT_FALSE(replyShot.isEmpty());
    std::cout << "screenshots: " << createShot.toStdString() << " " << editShot.toStdString() << " "
              << replyShot.toStdString() << "\n";

    // The chat (below the header, above the footer) now holds the sent line and the answer.
    const QImage before(editShot);
    const QImage after(replyShot);
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    const QRect chat(studio.left() + 12, studio.top() + 80, studio.width() - 24, studio.height() - 240);
    EXPECT_GT(differingPixels(before, after, chat), 500)
        << "the chat did not change; see " << replyShot.toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running);
}
