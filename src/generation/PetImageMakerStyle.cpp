/*
 * Restyles a picture through an asynchronous DashScope image-edit task and stores the result in
 * the private temporary folder. stylize() turns a local file into an upload on a worker thread and
 * hands it to stylizeUpload(), which submits the task, polls it and passes a success to
 * fetchResult() for the download. The order is fixed, since the task id from the submit drives
 * both the polling and the file name. Failures come back as Error values, either built here or
 * passed on from the submit and poll steps.
 */
#include "generation/PetImageMakerStyle.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "core/Diagnostics.h"
#include "core/Graphemes.h"
#include "generation/DashScopeTask.h"
#include "generation/PetCreation.h"
#include "generation/PetGenerator.h"
#include "generation/PetImageMaker.h"
#include "platform/Env.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/PrivateTempDir.h"
#include "voice/QwenSpeech.h"

using namespace std::chrono_literals;

namespace orvik::PetImageMaker {

namespace {

const QString kEditPath = QStringLiteral("/api/v1/services/aigc/image2image/image-synthesis");
constexpr int kPollAttempts = 60;
// Sixty polls at 3 s put the waiting at about 180 s in all; the time the requests themselves take
// comes on top.
constexpr auto kPollInterval = 3s;
// A restyled picture is a few megabytes at most.
constexpr qint64 kMaxResultBytes = 64 * 1024 * 1024;
// These two limits shorten the debug lines only; StyleError gets the service's answer uncut.
constexpr qsizetype kSubmitDebugChars = 300;
constexpr qsizetype kFailedDebugChars = 400;

void debugLine(const QString& what, const QString& text, qsizetype limit) {
    if (Env::isOne("ORVIK_RESTYLE_DEBUG")) {
        Diagnostics::line("STYLE", what + Graphemes::left(text, limit));
    }
}

Error writeError(const QString& why) {
    return Error(ErrorSource::file, 0, why);
}

// The first result's address; none when "results" holds no object with a text "url" first.
std::optional<QString> firstResultUrl(const QJsonObject& output) {
    const QJsonArray results = json::arr(output, QStringLiteral("results"));
    if (results.isEmpty()) {
        return std::nullopt;
    }
    return json::optStr(results.first().toObject(), QStringLiteral("url"));
}

// The id, the JSON and the token are taken by value so that the coroutine frame owns them across
// the await; http is a reference and must outlive the call.
QCoro::Task<Result<QString>> fetchResult(HttpClient& http, QString taskId, QJsonObject output,
                                         CancelToken cancel) {
    const auto url = firstResultUrl(output);
    // DashScope's result addresses follow the same rule as its audio addresses.
    const auto address = url ? QwenSpeech::audioAddress(*url) : std::nullopt;
    if (!address) {
        co_return StyleError::of(StyleError::Kind::downloadFailed).toError();
    }
    // The task id names the file, so it must be one plain name.
    const auto path =
        isSafePathComponent(taskId)
            ? PrivateTempDir::filePath(QStringLiteral("styled_") + taskId + QStringLiteral(".png"))
            : std::nullopt;
    // An unsafe task id and a filePath() that gives nothing both end here, before the picture is
    // requested.
    if (!path) {
        co_return writeError(QStringLiteral("重绘结果无法保存：任务编号不能作为文件名"));
    }
    HttpRequest request(*address);
    request.maxBodyBytes = kMaxResultBytes;
    request.onCancel = cancel.hook();
    const HttpResponse res = co_await http.download(std::move(request), *path);
    // This test has to precede the general one: fileError also differs from none, so in the other
    // order a disk problem would be reported as downloadFailed.
    if (res.error == NetError::fileError) {
        co_return writeError(res.errorText);
    }
    if (res.error != NetError::none) {
        co_return StyleError::of(StyleError::Kind::downloadFailed).toError();
    }
    co_return *path;
}

}  // namespace

QString StyleError::errorDescription() const {
    switch (kind) {
        case Kind::submitFailed:
            return QStringLiteral("重绘提交失败：") + PetCreation::humanizeDashScopeFailure(payload);
        case Kind::taskFailed:
            return QStringLiteral("重绘任务失败：") + PetCreation::humanizeDashScopeFailure(payload);
        case Kind::noImage:
            return QStringLiteral("读不了参考图（请换一张本地 JPG/PNG）");
        case Kind::downloadFailed:
            return QStringLiteral("重绘结果下载失败");
        case Kind::timeout:
            return QStringLiteral("重绘超时，请重试");
    }
    return {};
}

Error StyleError::toError() const {
    // Only these two kinds pass the payload on as detail; the others give a null QVariant, even if
    // a payload was set.
    const bool carriesText = kind == Kind::submitFailed || kind == Kind::taskFailed;
    return Error(ErrorSource::style, int(kind), errorDescription(),
                 carriesText ? QVariant(payload) : QVariant());
}

QCoro::Task<Result<QString>> stylize(HttpClient& http, QString from, QString prompt, QString key,
                                     CancelToken cancel) {
    // Checked here as well as in stylizeUpload(), so that an empty prompt does not cost an image
    // conversion first.
    if (prompt.isEmpty()) {
        co_return StyleError::of(StyleError::Kind::noImage).toError();
    }
    // A named future: GCC 12 mishandles a capturing lambda made inside a co_await expression.
    QFuture<std::optional<QString>> making = QtConcurrent::run([from] { return editReadyDataURL(from); });
    const std::optional<QString> upload = co_await making;
    if (!upload) {
        co_return StyleError::of(StyleError::Kind::noImage).toError();
    }
    co_return co_await stylizeUpload(http, *upload, prompt, key, cancel);
}

QCoro::Task<Result<QString>> stylizeUpload(HttpClient& http, QString upload, QString prompt, QString key,
                                           CancelToken cancel) {
    if (prompt.isEmpty() || upload.isEmpty()) {
        co_return StyleError::of(StyleError::Kind::noImage).toError();
    }
    // n is 1, matching firstResultUrl(), which looks at the first entry only. The prompt is
    // shortened here, so callers need not keep to kTaskPromptLimit.
    const QJsonObject body{
        {"model", "wanx2.1-imageedit"},
        {"input", QJsonObject{{"function", "description_edit"},
                              {"prompt", Graphemes::left(prompt, PetGenerator::kTaskPromptLimit)},
                              {"base_image_url", upload}}},
        {"parameters", QJsonObject{{"n", 1}, {"strength", 0.92}, {"watermark", false}}},
    };
    const auto submitted = co_await DashScopeTask::submit(http, kEditPath, body, key, cancel);
    if (!submitted) {
        co_return submitted.error();
    }
    // The submit brought an answer but no task id, so there is nothing to poll; the whole answer
    // becomes the payload that errorDescription() turns into user text.
    if (submitted->taskId.isEmpty()) {
        debugLine(QStringLiteral("submit fail: "), submitted->answer, kSubmitDebugChars);
        co_return StyleError::of(StyleError::Kind::submitFailed, submitted->answer).toError();
    }
    // The callback returns true for whatever object it is given; a finished task without a usable
    // address is caught later, in fetchResult(), as downloadFailed.
    const auto finished = co_await DashScopeTask::poll(
        http, submitted->taskId, key, kPollAttempts, kPollInterval, [](const QJsonObject&) { return true; },
        cancel);
    if (!finished) {
        co_return finished.error();
    }
    switch (finished->kind) {
        case DashScopeTask::Finished::Kind::succeeded:
            co_return co_await fetchResult(http, submitted->taskId, finished->output, cancel);
        case DashScopeTask::Finished::Kind::failed:
            debugLine(QStringLiteral("FAILED: "), finished->answer, kFailedDebugChars);
            co_return StyleError::of(StyleError::Kind::taskFailed, finished->answer).toError();
        case DashScopeTask::Finished::Kind::timedOut:
            break;
    }
    co_return StyleError::of(StyleError::Kind::timeout).toError();
}

}  // namespace orvik::PetImageMaker
