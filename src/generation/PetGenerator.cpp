/*
 * Asks the DashScope video service for one short clip and waits for its address. genOne builds the
 * request, submits it as a task and polls that task until it ends, handing back either the clip's
 * URL or an error. The two prompt functions prepare its input: one fits the prompt to the length
 * limit, the other decides whether the service may expand it.
 */
#include "generation/PetGenerator.h"

#include <QJsonObject>
#include <QStringList>
#include <chrono>

#include "core/DashScopeSettings.h"
#include "core/Graphemes.h"
#include "generation/DashScopeTask.h"
#include "generation/GenError.h"
#include "generation/PetActionQC.h"
#include "platform/HttpClient.h"

using namespace std::chrono_literals;

namespace orvik::PetGenerator {

namespace {

const QString kVideoPath = QStringLiteral("/api/v1/services/aigc/image2video/video-synthesis");
// With the interval below, the attempts span about 12 minutes (90 × 8 s = 720 s).
constexpr int kPollAttempts = 90;
constexpr auto kPollInterval = 8s;

// Given to the poll as its test of a result. A missing or non-string value fails, and so does a
// relative address: "clip.mp4" parses as a valid URL but has no scheme.
bool usableClipAddress(const QJsonObject& output) {
    const QJsonValue url = output.value(QLatin1String("video_url"));
    if (!url.isString()) {
        return false;
    }
    const QUrl address(url.toString(), QUrl::StrictMode);
    return address.isValid() && !address.isRelative();
}

}  // namespace

// When the prompt is too long, the text before the correction header is shortened first, so the
// corrections survive. Corrections of 200 characters leave kTaskPromptLimit − 200 for the front.
QString sentPrompt(const QString& prompt) {
    const qsizetype header = prompt.indexOf(QString::fromUtf8(PetActionQC::kCorrectionHeader));
    if (header < 0) {
        return Graphemes::left(prompt, kTaskPromptLimit);
    }
    // Cutting the corrections to the limit first keeps `room` from going negative; at the full
    // limit it is 0 and the front disappears entirely.
    const QString corrections = Graphemes::left(prompt.mid(header), kTaskPromptLimit);
    const qsizetype room = kTaskPromptLimit - Graphemes::count(corrections);
    return Graphemes::left(prompt.left(header), room) + corrections;
}

// One idle phrase anywhere in the prompt turns the expansion off.
bool promptExtend(const QString& prompt) {
    static const QStringList idleLocks{QStringLiteral("待机"), QStringLiteral("待机微动"),
                                       QStringLiteral("仅允许眨眼"), QStringLiteral("必须有可见动画")};
    for (const QString& phrase : idleLocks) {
        if (prompt.contains(phrase)) {
            return false;
        }
    }
    return true;
}

// The strings are taken by value because the coroutine outlives the call expression and its
// temporaries. `http` is held by reference, so it must live until the task ends.
QCoro::Task<Result<QUrl>> genOne(HttpClient& http, QString key, QString firstLast, QString prompt,
                                 CancelToken cancel) {
    // The same picture is the first and the last frame, so the clip is asked to end where it
    // began. promptExtend reads the uncut prompt: an idle phrase lost to shortening still counts.
    const QJsonObject body{
        {"model", "wan2.2-kf2v-flash"},
        {"input",
         QJsonObject{
             {"first_frame_url", firstLast}, {"last_frame_url", firstLast}, {"prompt", sentPrompt(prompt)}}},
        {"parameters", QJsonObject{{"resolution", "720P"},
                                   {"duration", 5},
                                   {"prompt_extend", promptExtend(prompt)},
                                   {"watermark", false}}},
    };
    const auto submitted = co_await DashScopeTask::submit(http, kVideoPath, body, key, cancel);
    if (!submitted) {
        co_return submitted.error();
    }
    // An answer without a task id leaves nothing to poll, so the service's answer itself becomes
    // the error.
    if (submitted->taskId.isEmpty()) {
        co_return GenError::submitFailed(submitted->answer).toError();
    }
    const auto finished = co_await DashScopeTask::poll(http, submitted->taskId, key, kPollAttempts,
                                                       kPollInterval, usableClipAddress, cancel);
    if (!finished) {
        co_return finished.error();
    }
    switch (finished->kind) {
        case DashScopeTask::Finished::Kind::succeeded:
            // Parsed in the same strict mode as in usableClipAddress, so an address accepted there
            // is read the same way here.
            co_return QUrl(finished->output.value(QLatin1String("video_url")).toString(), QUrl::StrictMode);
        case DashScopeTask::Finished::Kind::failed:
            co_return GenError::submitFailed(finished->answer).toError();
        case DashScopeTask::Finished::Kind::timedOut:
            // Leaves the switch for the timeout error after it.
            break;
    }
    co_return GenError::of(GenError::Kind::timeout).toError();
}

}  // namespace orvik::PetGenerator
