/*
 * Runs the restyle client against a fake DashScope service and a fake clock. A run submits the
 * upload and prompt, polls the task every 3 seconds, downloads the first result and writes it to
 * the temporary folder under a name built from the task id. Each scenario gets a fresh StyleRun,
 * and its replies must be scripted before the client starts. Outcomes are read from three sides:
 * the returned path or error, the requests the service saw, and the files left on disk.
 */
#include "generation/PetImageMakerStyle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include "generation/PollClock.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using PetImageMaker::StyleError;

namespace {

// Only the start of an upload, not a whole picture; `stylizeUpload` must pass it on unchanged, and
// the submit test compares it word for word.
const QString kUpload = QStringLiteral("data:image/jpeg;base64,/9j/4AAQ");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One restyle against the fake service on the fake clock, with the temporary folder moved to the test's own.
struct StyleRun {
    // The order of the members matters. `tmp` reads the path of `root`, and `polls` uses `clock`,
    // so each must come after what it needs; destruction runs in reverse, so the folder outlives
    // the changed TMPDIR.
    QTemporaryDir root;
    ScopedEnv tmp{"TMPDIR", root.path().toUtf8()};
    // Keeps a setting in the developer's own environment from adding debug lines. A test that
    // wants them declares its own ScopedEnv after the StyleRun, so that it is destroyed first.
    ScopedEnv debug{"ORVIK_RESTYLE_DEBUG", std::nullopt};
    FakeDashScope dashscope;
    FakeClock clock;
    PollClock polls{clock, 3s};

    // Starts the restyle, then lets `polls` drive the fake clock until the result is there, so
    // minutes of polling need no real waiting. `wait` is reached after the client has finished or
    // been reported as stuck.
    Result<QString> run(const QString& prompt = QStringLiteral("水彩风格"), const QString& upload = kUpload) {
        Pending<Result<QString>> pending(
            PetImageMaker::stylizeUpload(test::http().style, upload, prompt, "sk-style"));
        EXPECT_TRUE(polls.run([&] { return pending.done(); })) << "the client got stuck in a request";
        return pending.wait();
    }
    // Reads the id from the fake service each time, so a test that changes `imageTask` before
    // scripting also changes `resultPath` and the polled address.
    QString task() const { return dashscope.imageTask; }
    QString resultPath() const {
        return root.path() + QStringLiteral("/orvik-%1/styled_%2.png").arg(::geteuid()).arg(task());
    }
    // Polls that run once, then succeed with these results.
    void succeedWith(const QStringList& urls) {
        dashscope.scriptTask(task(),
                             {dashscope.status(task(), "RUNNING"), dashscope.imageSucceeded(task(), urls)});
    }
};

// Gives nullopt for a success and for errors from another source, so comparing with a Kind also
// proves that the error came from the restyle. The cast relies on `code` holding the enum's value.
std::optional<StyleError::Kind> styleKind(const Result<QString>& result) {
    if (result.has_value() || !result.error().is(ErrorSource::style)) {
        return std::nullopt;
    }
    return StyleError::Kind(result.error().code);
}

}  // namespace

TEST(PetImageMakerStyle, SendsTheEditTaskAndWritesTheFirstResultAsReceived) {
    StyleRun s;
    // The bytes are no picture, so the test fails if the client decodes or re-encodes what it
    // downloads.
    const QByteArray first("first picture bytes, not even a PNG");
    const QString a = s.dashscope.serve("a.png", Reply::bytes(200, first, "image/png"));
    const QString b = s.dashscope.serve("b.png", Reply::bytes(200, "second", "image/png"));
    s.succeedWith({a, b});
    // Puts an older file at the result's path, so the write has to replace it and not append or
    // refuse.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(s.resultPath()).path()));
    {
        QFile old(s.resultPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older result of the same name");
    }

    // The prompt is cut from 1000 to 800 characters. Each of them takes 3 bytes in UTF-8, so the
    // 800 expected below are 2400 bytes, which shows that the limit counts characters.
    const Result<QString> result = s.run(QStringLiteral("画").repeated(1000));
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    EXPECT_EQ(*result, s.resultPath());
    EXPECT_EQ(readAll(*result), first);

    const auto submit = s.dashscope.last(FakeDashScope::imageEditPath);
    EXPECT_EQ(submit.header("authorization"), "Bearer sk-style");
    EXPECT_EQ(submit.header("x-dashscope-async"), "enable");
    EXPECT_EQ(submit.header("content-type"), "application/json");
    const QJsonObject expected{
        {"model", "wanx2.1-imageedit"},
        {"input", QJsonObject{{"function", "description_edit"},
                              {"prompt", QStringLiteral("画").repeated(800)},
                              {"base_image_url", kUpload}}},
        {"parameters", QJsonObject{{"n", 1}, {"strength", 0.92}, {"watermark", false}}},
    };
    EXPECT_EQ(submit.json(), expected);
    // QJsonObject treats 1 and 1.0 as equal, so the comparison above cannot tell how the number
    // was written. The raw text can; the comma or brace allows for either position in the object.
    EXPECT_TRUE(submit.body.contains("\"n\":1,") || submit.body.contains("\"n\":1}"));

    EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 2);
    EXPECT_EQ(s.dashscope.last(FakeDashScope::taskPath(s.task())).header("authorization"), "Bearer sk-style");
    // The key is DashScope's alone, and only the first result is fetched.
    ASSERT_EQ(s.dashscope.count("/files/a.png"), 1);
    EXPECT_FALSE(s.dashscope.last("/files/a.png").hasHeader("authorization"));
    EXPECT_EQ(s.dashscope.count("/files/b.png"), 0);
}

TEST(PetImageMakerStyle, NoPromptOrNoUploadFailsBeforeAnyRequest) {
    StyleRun s;
    // A missing prompt is reported with the same kind as a missing upload. Both are caught before
    // the submit, so the service sees no request.
    EXPECT_EQ(styleKind(s.run("", kUpload)), StyleError::Kind::noImage);
    EXPECT_EQ(styleKind(s.run("水彩", "")), StyleError::Kind::noImage);
    EXPECT_TRUE(s.dashscope.server().requests().isEmpty());
}

TEST(PetImageMakerStyle, RefusedSubmitIsSubmitFailedAndItsDebugLineKeeps300Characters) {
    // 400 characters push the body past the 300 that the debug line keeps, while the error's
    // detail must hold all of it.
    const QString message = QStringLiteral("额").repeated(400);
    const Reply refused = FakeDashScope::errorBody(429, "Throttling.RateQuota", message);
    const QString body = QString::fromUtf8(refused.body);
    for (const bool debugging : {false, true}) {
        StyleRun s;
        ScopedEnv debug("ORVIK_RESTYLE_DEBUG", debugging ? std::optional<QByteArray>("1") : std::nullopt);
        s.dashscope.imageSubmit = refused;
        // Capturing starts after the setup, so the text is the client's own and can be compared as
        // a whole.
        StderrCapture err;
        const Result<QString> result = s.run();
        ASSERT_EQ(styleKind(result), StyleError::Kind::submitFailed);
        EXPECT_EQ(result.error().detail.toString(), body);
        EXPECT_EQ(result.error().message,
                  StyleError::of(StyleError::Kind::submitFailed, body).errorDescription());
        EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 0);
        const QString printed = QString::fromUtf8(err.text());
        if (!debugging) {
            EXPECT_FALSE(printed.contains("[STYLE]"));
            continue;
        }
        // `left` counts characters of the decoded text, so the cut never splits a UTF-8 sequence,
        // and the line break follows the cut.
        EXPECT_EQ(printed, QStringLiteral("[STYLE] submit fail: ") + body.left(300) + u'\n');
    }
}

TEST(PetImageMakerStyle, FailedTaskIsTaskFailedWithTheWholePollBody) {
    StyleRun s;
    ScopedEnv debug("ORVIK_RESTYLE_DEBUG", "1");
    const Reply failed = s.dashscope.status(
        s.task(), "FAILED", {{"code", "DataInspectionFailed"}, {"message", QString("x").repeated(600)}});
    s.dashscope.scriptTask(s.task(), {s.dashscope.status(s.task(), "RUNNING"), failed});
    StderrCapture err;
    const Result<QString> result = s.run();
    ASSERT_EQ(styleKind(result), StyleError::Kind::taskFailed);
    const QString body = QString::fromUtf8(failed.body);
    EXPECT_EQ(result.error().detail.toString(), body);
    // A failed poll keeps 400 characters of the body, where a refused submit keeps 300.
    EXPECT_EQ(QString::fromUtf8(err.text()), QStringLiteral("[STYLE] FAILED: ") + body.left(400) + u'\n');
}

TEST(PetImageMakerStyle, CancelledOrForgottenTasksAreTaskFailedAtOnce) {
    for (const char* ending : {"CANCELED", "UNKNOWN"}) {
        StyleRun s;
        const Reply ended = s.dashscope.status(s.task(), ending);
        s.dashscope.scriptTask(s.task(), {s.dashscope.status(s.task(), "PENDING"), ended});
        const Result<QString> result = s.run();
        ASSERT_EQ(styleKind(result), StyleError::Kind::taskFailed) << ending;
        EXPECT_EQ(result.error().detail.toString(), QString::fromUtf8(ended.body)) << ending;
        // Two polls and one submit: the ending is taken as final, with no further poll and no
        // second task.
        EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 2) << ending;
        EXPECT_EQ(s.dashscope.count(FakeDashScope::imageEditPath), 1) << ending;
    }
}

// A held task goes on; a key refused at a poll ends the restyle at once with the service's word on it.
TEST(PetImageMakerStyle, SuspendedTasksGoOnAndARefusedKeyEndsAtOnce) {
    {
        StyleRun s;
        s.dashscope.scriptTask(
            s.task(), {s.dashscope.status(s.task(), "SUSPENDED"), s.dashscope.status(s.task(), "SUSPENDED"),
                       s.dashscope.imageSucceeded(
                           s.task(), {s.dashscope.servePng("r.png", QImage(4, 4, QImage::Format_RGB32))})});
        const Result<QString> result = s.run();
        ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
        // SUSPENDED counts as still running, so both held replies lead to another poll and the
        // third brings the result.
        EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 3);
    }
    StyleRun s;
    const Reply refused = FakeDashScope::errorBody(401, "InvalidApiKey", "Invalid API-key provided.");
    s.dashscope.scriptTask(s.task(), {s.dashscope.status(s.task(), "RUNNING"), refused});
    const Result<QString> result = s.run();
    ASSERT_EQ(styleKind(result), StyleError::Kind::taskFailed);
    EXPECT_EQ(result.error().detail.toString(), QString::fromUtf8(refused.body));
    EXPECT_TRUE(result.error().message.contains("Invalid API-key provided."));
    EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 2);
    EXPECT_EQ(s.dashscope.count(FakeDashScope::imageEditPath), 1);
}

TEST(PetImageMakerStyle, SixtyRunningPollsTimeOutAfter180Seconds) {
    StyleRun s;
    // One scripted reply serves all sixty polls, because the last one repeats. A wait of 3 seconds
    // goes with each poll, and 60 × 3 = 180 seconds pass on the fake clock.
    s.dashscope.scriptTask(s.task(), {s.dashscope.status(s.task(), "RUNNING")});
    const QDateTime start = s.clock.now();
    EXPECT_EQ(styleKind(s.run()), StyleError::Kind::timeout);
    EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 60);
    EXPECT_EQ(start.secsTo(s.clock.now()), 180);
}

TEST(PetImageMakerStyle, UnusableResultsAreDownloadFailedAndWriteNothing) {
    // Each case is a task that succeeded without a usable first result. Where the first entry has
    // no url, the second one works and is served, yet the client must not fall back to it.
    const struct {
        const char* name;
        QJsonObject output;
        std::optional<Reply> download;  // served at /files/r.png, whose address stands for "<served>"
    } cases[] = {
        {"no results", {}, std::nullopt},
        {"empty results", {{"results", QJsonArray{}}}, std::nullopt},
        {"first result without url",
         {{"results", QJsonArray{QJsonObject{{"code", "x"}}, QJsonObject{{"url", "<served>"}}}}},
         Reply::bytes(200, "png")},
        {"url not text", {{"results", QJsonArray{QJsonObject{{"url", 5}}}}}, std::nullopt},
        {"not an http address",
         {{"results", QJsonArray{QJsonObject{{"url", "file:///etc/passwd"}}}}},
         std::nullopt},
        {"error page",
         {{"results", QJsonArray{QJsonObject{{"url", "<served>"}}}}},
         FakeDashScope::errorBody(403, "AccessDenied", "expired")},
        {"dropped download",
         {{"results", QJsonArray{QJsonObject{{"url", "<served>"}}}}},
         Reply::bytes(200, QByteArray(4096, 'p')).droppedMidBody()},
    };
    for (const auto& c : cases) {
        StyleRun s;
        QJsonObject output = c.output;
        if (c.download) {
            const QString served = s.dashscope.serve("r.png", *c.download);
            QJsonArray results = output.value("results").toArray();
            for (qsizetype i = 0; i < results.size(); ++i) {
                // The server's address is known only once the StyleRun exists, so the placeholder
                // is replaced here for each case. Entries without it stay as they are.
                if (results[i].toObject().value("url") == "<served>") {
                    results[i] = QJsonObject{{"url", served}};
                }
            }
            output.insert("results", results);
        }
        s.dashscope.scriptTask(s.task(), {s.dashscope.status(s.task(), "SUCCEEDED", output)});
        EXPECT_EQ(styleKind(s.run()), StyleError::Kind::downloadFailed) << c.name;
        EXPECT_EQ(s.dashscope.count(FakeDashScope::taskPath(s.task())), 1) << c.name;
        // This covers the dropped download too: the part that did arrive must not be left behind
        // as a result.
        EXPECT_FALSE(QFile::exists(s.resultPath())) << c.name;
    }
}

TEST(PetImageMakerStyle, AResultThatCannotBeWrittenIsAFileError) {
    StyleRun s;
    const QString url = s.dashscope.serve("a.png", Reply::bytes(200, "png", "image/png"));
    s.succeedWith({url});
    // A folder where the result belongs: the write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(s.resultPath()));
    const Result<QString> result = s.run();
    ASSERT_FALSE(result.has_value());
    // The download itself worked, so the error is a file error and `styleKind` would give nullopt
    // for it.
    EXPECT_EQ(result.error().source, ErrorSource::file);
    EXPECT_TRUE(QFileInfo(s.resultPath()).isDir());
}

TEST(PetImageMakerStyle, ATaskIdThatIsNoFileNameWritesNothing) {
    StyleRun s;
    // The id becomes part of the file name, so the slash would turn `styled_..` into a folder with
    // `escape.png` inside it. It is set before `succeedWith`, which scripts the replies under the
    // current id.
    s.dashscope.imageTask = QStringLiteral("../escape");
    const QString url = s.dashscope.serve("a.png", Reply::bytes(200, "png", "image/png"));
    s.succeedWith({url});
    const Result<QString> result = s.run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().source, ErrorSource::file);
    // The id is refused before the download, so the picture is never requested.
    EXPECT_EQ(s.dashscope.count("/files/a.png"), 0);
    EXPECT_FALSE(QFile::exists(s.root.path() + "/escape.png"));
    EXPECT_FALSE(QFile::exists(s.root.path() + QStringLiteral("/orvik-%1/styled_..").arg(::geteuid())));
}

TEST(PetImageMakerStyle, ErrorTextsAndCodes) {
    const struct {
        StyleError error;
        QString text;
    } cases[] = {
        {StyleError::of(StyleError::Kind::submitFailed, "plain reason"), "重绘提交失败："},
        {StyleError::of(StyleError::Kind::taskFailed, "plain reason"), "重绘任务失败："},
        {StyleError::of(StyleError::Kind::noImage), "读不了参考图（请换一张本地 JPG/PNG）"},
        {StyleError::of(StyleError::Kind::downloadFailed), "重绘结果下载失败"},
        {StyleError::of(StyleError::Kind::timeout), "重绘超时，请重试"},
    };
    // The index doubles as the expected code, so the cases must stay in the order of the enum's
    // values. Only the first two, the submit and task failures, carry a detail.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Error e = cases[i].error.toError();
        EXPECT_EQ(e.code, i);
        EXPECT_TRUE(e.message.startsWith(cases[i].text)) << e.message.toStdString();
        EXPECT_EQ(e.detail.isValid(), i < 2);
    }
}

TEST(PetImageMakerStyle, ACancelEndsAWaitAtOnceAndADownloadAsDownloadFailed) {
    for (const bool duringDownload : {false, true}) {
        StyleRun s;
        const QString url = s.dashscope.serve(
            "a.png",
            Reply{200, {}, {}, {FakeHttpServer::Piece{"half"}, FakeHttpServer::Piece::heldBack("rest")}});
        s.dashscope.scriptTask(s.task(), {duringDownload ? s.dashscope.imageSucceeded(s.task(), {url})
                                                         : s.dashscope.status(s.task(), "RUNNING")});
        CancelToken token;
        Pending<Result<QString>> pending(
            PetImageMaker::stylizeUpload(test::http().style, kUpload, "水彩", "sk", token));
        ASSERT_TRUE(s.polls.step([&] { return pending.done(); }));
        if (duringDownload) {
            // The third request, after the submit and one poll, is the download. Its reply sends
            // `half` and holds back the rest, so the cancel arrives in the middle of the body.
            ASSERT_TRUE(s.dashscope.server().waitForRequests(3));
        } else {
            // A second wait means the first poll has come back as RUNNING and no request is open,
            // so the cancel must end a plain wait.
            ASSERT_TRUE(spinUntil([&] { return s.polls.waits() == 2; }));
        }
        token.cancel();
        // The fake clock is not moved after the cancel, so only the cancel can finish the restyle.
        ASSERT_TRUE(spinUntil([&] { return pending.done(); }));
        const Result<QString>& result = pending.wait();
        ASSERT_FALSE(result.has_value());
        if (duringDownload) {
            // The same cancel has two outcomes: during a download it looks like any broken
            // download, during a wait it keeps its own source.
            EXPECT_EQ(styleKind(result), StyleError::Kind::downloadFailed);
        } else {
            EXPECT_EQ(result.error().source, ErrorSource::cancelled);
        }
        EXPECT_FALSE(QFile::exists(s.resultPath()));
    }
}

TEST(PetImageMakerStyle, APictureFileGoesAsItsEditReadyUploadAndAnythingElseIsNoImage) {
    StyleRun s;
    const QString picture = s.root.filePath("photo.png");
    QImage photo(300, 200, QImage::Format_ARGB32);
    photo.fill(QColor(200, 120, 40, 128));
    ASSERT_TRUE(photo.save(picture, "PNG"));
    const QString junk = s.root.filePath("junk.png");
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }

    for (const auto& [path, prompt] : {std::pair{junk, QStringLiteral("水彩")}, std::pair{picture, QString()},
                                       std::pair{s.root.filePath("missing.png"), QStringLiteral("水彩")}}) {
        // A plain `await` is enough because these calls fail before a task exists, so there is no
        // poll wait that the clock would have to step through.
        EXPECT_EQ(styleKind(await(PetImageMaker::stylize(test::http().style, path, prompt, "sk"))),
                  StyleError::Kind::noImage)
            << path.toStdString();
    }
    EXPECT_TRUE(s.dashscope.server().requests().isEmpty());

    s.succeedWith({s.dashscope.serve("a.png", Reply::bytes(200, "png", "image/png"))});
    Pending<Result<QString>> pending(PetImageMaker::stylize(test::http().style, picture, "水彩", "sk"));
    ASSERT_TRUE(s.polls.run([&] { return pending.done(); }));
    ASSERT_TRUE(pending.wait().has_value()) << pending.wait().error().message.toStdString();
    const QString upload = s.dashscope.last(FakeDashScope::imageEditPath)
                               .json()["input"]
                               .toObject()["base_image_url"]
                               .toString();
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    ASSERT_TRUE(upload.startsWith(prefix));
    const QImage sent =
        QImage::fromData(QByteArray::fromBase64(upload.mid(prefix.size()).toLatin1()), "JPEG");
    // The file went through the upload sizing: the short side grows from 200 to 512, a factor of
    // 2.56, and 300 becomes 768.
    EXPECT_EQ(sent.size(), QSize(768, 512));
}
