#include "cloud/SignalUploader.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "CloudFixture.h"
#include "support/Await.h"
#include "support/FakeClock.h"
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

// One signal whose line weighs a little over `bytes` as it is uploaded.
QJsonArray heavyLine(const QString& id, int bytes) {
    return QJsonArray{QJsonObject{{"kind", "agent"}, {"id", id}, {"summary", QString(bytes, QChar(u'x'))}}};
}

// The debug lines that count what did not reach the cloud.
QStringList reports(const QByteArray& log) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(log).split('\n')) {
        if (line.startsWith("[HOOK] agent signals not uploaded: ")) {
            out << line.mid(int(qstrlen("[HOOK] agent signals not uploaded: ")));
        }
    }
    return out;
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
    // The store hands lines over only during a cloud session.
    SignalUploaderTest() { api.setToken(QStringLiteral("session-1")); }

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

// With the default limits an upload takes whole lines up to 1 MB: lines of 420 KB go two by two.
TEST_F(SignalUploaderTest, AnUploadTakesWholeLinesUpToOneMegabyte) {
    constexpr int kLineBytes = 420'000;
    holdFirstUpload();
    SignalUploader uploads(api);
    uploads.add(lineOf({"first"}));
    for (int i = 0; i < 7; ++i) {
        uploads.add(heavyLine(QString::number(i), kLineBytes));
    }
    proceed(uploads);
    EXPECT_EQ(uploadedIds(cloud), (QList<QStringList>{{"first"}, {"0", "1"}, {"2", "3"}, {"4", "5"}, {"6"}}));
    EXPECT_EQ(uploads.lost(), 0);
}

// With the default limits what waits is kept to the newest 8 MB: of 40 lines of 420 KB, the last 19.
TEST_F(SignalUploaderTest, WhatWaitsIsKeptToTheNewestEightMegabytes) {
    constexpr int kLineBytes = 420'000;
    holdFirstUpload();
    SignalUploader uploads(api);
    uploads.add(lineOf({"first"}));
    QStringList kept{"first"};
    for (int i = 0; i < 40; ++i) {
        uploads.add(heavyLine(QString::number(i), kLineBytes));
        if (i >= 21) {
            kept << QString::number(i);
        }
    }
    EXPECT_EQ(uploads.waitingLines(), 19);
    EXPECT_EQ(uploads.lost(), 21);
    proceed(uploads);
    QStringList arrived;
    for (const QStringList& upload : uploadedIds(cloud)) {
        arrived << upload;
    }
    EXPECT_EQ(arrived, kept);
}

// While a burst keeps the uploads going, what is lost is still said every 10 s, not only when the burst ends.
TEST_F(SignalUploaderTest, ABurstThatNeverEndsReportsEveryTenSeconds) {
    test::FakeClock clock;
    cloud.server().on("POST", "/api/signal", heldAnswer());
    SignalUploader uploads(api, SignalUploader::Limits{1, 1 << 20, 100, 1 << 20});
    StderrCapture err;
    uploads.add(lineOf({"start"}));
    for (int second = 0; second < 25; ++second) {
        ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/signal") == second + 1; })) << second;
        // Two lines while an upload is under way: only one may wait, the older one is let go.
        uploads.add(lineOf({QStringLiteral("a%1").arg(second)}));
        uploads.add(lineOf({QStringLiteral("b%1").arg(second)}));
        clock.advance(std::chrono::seconds(1));
        cloud.server().proceed();
    }
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/signal") == 26; }));
    EXPECT_TRUE(uploads.uploading());
    EXPECT_EQ(reports(err.text()), (QStringList{"1 let go while too many waited, 0 in failed uploads",
                                                "10 let go while too many waited, 0 in failed uploads",
                                                "10 let go while too many waited, 0 in failed uploads"}));
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return !uploads.uploading(); }));
    EXPECT_EQ(reports(err.text()).last(), "4 let go while too many waited, 0 in failed uploads");
}

// Lines wait under the cloud session they came in: a sign-out, or another account's session, takes them
// along, and only lines of the new session go in it.
TEST_F(SignalUploaderTest, ASignOutDropsWhatWaits) {
    const struct {
        const char* name;
        std::optional<QString> sessionAfter;
        bool toldOfTheChange;
    } rows[] = {
        {"signed out: no session when the upload is due", std::nullopt, false},
        {"signed out, and told", std::nullopt, true},
        {"another account's session", QStringLiteral("session-2"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cloud.server().clearRequests();
        api.setToken(QStringLiteral("session-1"));
        holdFirstUpload();
        SignalUploader uploads(api);
        StderrCapture err;
        uploads.add(lineOf({"a"}));
        uploads.add(lineOf({"b"}));
        uploads.add(lineOf({"c", "d"}));
        api.setToken(row.sessionAfter);
        if (row.toldOfTheChange) {
            uploads.dropWaiting();
        }
        proceed(uploads);
        EXPECT_EQ(uploadedIds(cloud), QList<QStringList>{{"a"}}) << "the upload under way is not recalled";
        EXPECT_EQ(uploads.lost(), 3);
        EXPECT_EQ(reports(err.text()),
                  QStringList{"0 let go while too many waited, 0 in failed uploads, 3 dropped with the cloud "
                              "session they came in"});
        if (row.sessionAfter) {
            uploads.add(lineOf({"e"}));
            ASSERT_TRUE(spinUntil([&] { return !uploads.uploading(); }));
            EXPECT_EQ(uploadedIds(cloud).last(), QStringList{"e"});
            EXPECT_EQ(cloud.requests("/api/signal").last().json().value("token").toString(),
                      *row.sessionAfter);
        }
    }
}
