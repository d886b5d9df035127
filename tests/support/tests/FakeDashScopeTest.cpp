#include "support/FakeDashScope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>

#include "platform/HttpClient.h"
#include "platform/VideoFrameReader.h"
#include "support/Await.h"

using namespace orvik;
using namespace orvik::test;

TEST(FakeDashScope, DownloadsServeAPlayableClipAndADecodablePng) {
    FakeDashScope dashscope;
    QTemporaryDir dir;
    const QString clipPath = dir.filePath("clip.mp4");
    const HttpResponse clip =
        await(HttpClient::shared().download(QUrl(dashscope.serveClip("c.mp4")), clipPath));
    ASSERT_EQ(clip.error, NetError::None) << clip.errorText.toStdString();
    VideoFrameReader reader(clipPath);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_NEAR(reader.duration(), 1.0, 0.1);
    const QList<QImage> stills = reader.stills({0.0});
    ASSERT_EQ(stills.size(), 1);
    // A green square on black.
    EXPECT_GT(stills[0].pixelColor(28, 32).green(), 120);
    EXPECT_LT(stills[0].pixelColor(2, 2).green(), 40);

    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const HttpResponse png = await(HttpClient::shared().send(QUrl(dashscope.servePng("p.png", image))));
    ASSERT_TRUE(png.isSuccess());
    EXPECT_EQ(QImage::fromData(png.body, "PNG").size(), QSize(3, 2));
}

TEST(FakeDashScope, TasksAnswerTheirScriptedPollsAtTheirEncodedPath) {
    FakeDashScope dashscope;
    const QString id = QStringLiteral("a/b c");
    dashscope.scriptTask(id, {dashscope.status(id, "RUNNING"), dashscope.status(id, "SUCCEEDED")});
    const QUrl poll(dashscope.server().base() + "/api/v1/tasks/a%2Fb%20c");
    for (const char* expected : {"RUNNING", "SUCCEEDED", "SUCCEEDED"}) {
        const HttpResponse res = await(HttpClient::shared().send(poll));
        const auto body = res.jsonObject();
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(body->value("output").toObject().value("task_status").toString(), expected);
        EXPECT_EQ(body->value("output").toObject().value("task_id").toString(), id);
    }
    EXPECT_EQ(dashscope.count(FakeDashScope::taskPath(id)), 3);
}
