/*
 * Sends HTTP requests to the fake service and checks that served files come back intact and that a
 * scripted task answers its polls in order.
 */
#include "support/FakeDashScope.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/HttpClient.h"
#include "support/Await.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;

TEST(FakeDashScope, DownloadsServeClipsAndPngs) {
    FakeDashScope dashscope;
    // The explicit length keeps the zero bytes, at which a plain C string would end. The literal
    // is split because the "f" of "ftyp" would otherwise be read as another digit of the hex
    // escape.
    const QByteArray clipBytes(
        "\0\0\0\x18"
        "ftypmp42",
        12);
    const HttpResponse clip = await(test::http().general.send(QUrl(dashscope.serveClip("c.mp4", clipBytes))));
    ASSERT_TRUE(clip.isSuccess());
    EXPECT_EQ(clip.body, clipBytes);
    EXPECT_EQ(clip.header("content-type"), "video/mp4");

    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const HttpResponse png = await(test::http().general.send(QUrl(dashscope.servePng("p.png", image))));
    ASSERT_TRUE(png.isSuccess());
    EXPECT_EQ(QImage::fromData(png.body, "PNG").size(), QSize(3, 2));
}

TEST(FakeDashScope, TasksAnswerTheirScriptedPollsAtTheirEncodedPath) {
    FakeDashScope dashscope;
    const QString id = QStringLiteral("a/b c");
    dashscope.scriptTask(id, {dashscope.status(id, "RUNNING"), dashscope.status(id, "SUCCEEDED")});
    const QUrl poll(dashscope.server().base() + "/api/v1/tasks/a%2Fb%20c");
    // Two answers are scripted and three polls sent: the last answer repeats. The id's slash is
    // encoded as %2F, so "a/b c" stays one path segment.
    for (const char* expected : {"RUNNING", "SUCCEEDED", "SUCCEEDED"}) {
        const HttpResponse res = await(test::http().general.send(poll));
        const auto body = res.jsonObject();
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(body->value("output").toObject().value("task_status").toString(), expected);
        EXPECT_EQ(body->value("output").toObject().value("task_id").toString(), id);
    }
    EXPECT_EQ(dashscope.count(FakeDashScope::taskPath(id)), 3);
}
