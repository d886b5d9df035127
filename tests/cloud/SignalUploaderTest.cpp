#include "cloud/SignalUploader.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "CloudFixture.h"
#include "support/Await.h"
#include "support/StderrCapture.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

QJsonArray lineOf(const QStringList& ids) {
    QJsonArray line;
    for (const QString& id : ids) {
        line.append(QJsonObject{{"kind", "agent"}, {"id", id}});
    }
    return line;
}

// The ids of the signals of each upload the cloud received, in order.
QList<QStringList> uploadedIds(const FakeCloud& cloud) {
    QList<QStringList> uploads;
    for (const auto& request : cloud.requests("/api/signal")) {
        QStringList ids;
        for (const QJsonValue& signal : request.json().value("signals").toArray()) {
            ids << signal.toObject().value("id").toString();
        }
        uploads << ids;
    }
    return uploads;
}

// An answer whose last bytes wait for the test's word: an upload under way for as long as the test likes.
Reply heldAnswer() {
    Reply held = Reply::json({{"events", QJsonArray{}}, {"notify", false}});
    held.pieces = {FakeHttpServer::Piece::heldBack(held.body)};
    held.body.clear();
    return held;
}

class SignalUploaderTest : public CloudTest {
protected:
    // The first upload is held until proceed(); the later ones are answered at once.
    void holdFirstUpload() {
        cloud.server().onSequence("POST", "/api/signal",
                                  {heldAnswer(), Reply::json({{"events", QJsonArray{}}, {"notify", false}})});
    }
    void proceed(SignalUploader& uploads) {
        ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/signal") >= 1; }));
        cloud.server().proceed();
        ASSERT_TRUE(spinUntil([&] { return !uploads.uploading(); }));
    }
};

}  // namespace

// Lines that come while an upload is under way go in the next, in order and each whole, as many as fit.
TEST_F(SignalUploaderTest, LinesThatComeDuringAnUploadGoTogetherInOrderAndWhole) {
    holdFirstUpload();
    SignalUploader uploads(api, SignalUploader::Limits{100, 1 << 20, 3, 1 << 20});
    uploads.add(lineOf({"a"}));
    for (const QStringList& line : {QStringList{"b"}, QStringList{"c"}, QStringList{"d", "e"},
                                    QStringList{"f"}, QStringList{"g", "h", "i", "j"}}) {
        uploads.add(lineOf(line));
    }
    EXPECT_EQ(cloud.count("/api/signal"), 0) << "nothing but the first line goes before it is answered";
    proceed(uploads);
    EXPECT_EQ(uploadedIds(cloud),
              (QList<QStringList>{{"a"}, {"b", "c"}, {"d", "e", "f"}, {"g", "h", "i", "j"}}));
    EXPECT_EQ(uploads.lost(), 0);

    // Quiet again: the next line goes at once, alone.
    uploads.add(lineOf({"k"}));
    ASSERT_TRUE(spinUntil([&] { return !uploads.uploading(); }));
    EXPECT_EQ(uploadedIds(cloud).last(), QStringList{"k"});
}

// Past the bound the oldest waiting lines are let go; they and an upload that fails are counted in the log.
TEST_F(SignalUploaderTest, WhatIsLetGoOrFailsIsCountedInTheLog) {
    holdFirstUpload();
    SignalUploader uploads(api, SignalUploader::Limits{3, 1 << 20, 100, 1 << 20});
    StderrCapture err;
    uploads.add(lineOf({"a"}));
    for (const char* id : {"b", "c", "d", "e", "f"}) {
        uploads.add(lineOf({id}));
    }
    proceed(uploads);
    EXPECT_EQ(uploadedIds(cloud), (QList<QStringList>{{"a"}, {"d", "e", "f"}}));
    EXPECT_EQ(uploads.lost(), 2);

    cloud.server().on("POST", "/api/signal", Reply::json(500, {{"error", "busy"}}));
    uploads.add(lineOf({"g", "h"}));
    ASSERT_TRUE(spinUntil([&] { return !uploads.uploading(); }));
    EXPECT_EQ(uploads.lost(), 4);
    const QString log = QString::fromUtf8(err.text());
    EXPECT_TRUE(
        log.startsWith("[HOOK] agent signals not uploaded: 2 let go while too many waited, 0 in "
                       "failed uploads\n"))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains("\n[HOOK] agent signals not uploaded: 0 let go while too many waited, 2 in failed "
                     "uploads (last failure: "))
        << log.toStdString();
}
