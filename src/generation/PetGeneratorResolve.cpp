#include "generation/PetGeneratorResolve.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>
#include <chrono>
#include <variant>

#include "generation/DashScopeTask.h"
#include "generation/GenError.h"
#include "generation/PetGenerator.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/PrivateTempDir.h"

using namespace std::chrono_literals;

namespace orvik::PetGenerator {

namespace {

constexpr std::chrono::seconds kPauseStep = 5s;

// The video step's good end: the clip file, or none when the server answered with something other than a
// clip (a non-2xx answer writes no file, so no error page is ever measured or kept).
using Fetched = std::optional<QString>;

Error clipFileError(const QString& why) {
    return Error(ErrorSource::file, 0, why);
}

// Whether a render failed because the service refused the key, with its answer as the payload.
bool refusesKey(const Error& error) {
    if (!error.is(ErrorSource::generation) || error.detail.metaType() != QMetaType::fromType<GenError>()) {
        return false;
    }
    const GenError failure = error.detail.value<GenError>();
    return failure.kind == GenError::Kind::submitFailed && DashScopeTask::refusesKey(failure.payload);
}

QCoro::Task<Result<QUrl>> renderOnce(std::shared_ptr<RunContext> run, QString prompt) {
    // A cancelled run renders nothing more: every render is paid for.
    if (run->cancel.isCancelled()) {
        co_return DashScopeTask::cancelledError();
    }
    // Nor does one whose key was refused: no later submit with it can succeed.
    if (run->keyRefusal) {
        co_return Error(*run->keyRefusal);  // a copy: co_return moves from what it is given
    }
    if (run->cloudI2v) {
        QCoro::Task<Result<QUrl>> rendering = run->cloudI2v(prompt, run->neutralDataUrl);
        co_return co_await std::move(rendering);
    }
    if (run->key) {
        QCoro::Task<Result<QUrl>> rendering =
            genOne(*run->http, *run->key, run->neutralDataUrl, prompt, run->cancel);
        Result<QUrl> rendered = co_await std::move(rendering);
        if (!rendered && !run->keyRefusal && refusesKey(rendered.error())) {
            run->keyRefusal = rendered.error();
        }
        co_return rendered;
    }
    co_return GenError::of(GenError::Kind::noKey).toError();
}

// Render (up to three tries, pausing 5 s and then 10 s between them), then fetch the clip into its file.
QCoro::Task<Result<Fetched>> videoStep(std::shared_ptr<RunContext> run, QString frameSet, QString prompt,
                                       int attempt) {
    Result<QUrl> rendered = QUrl();
    for (int n = 0; n < kRenderTries; ++n) {
        if (n > 0) {
            const bool waited = co_await cancellableSleep(Clock::shared(), n * kPauseStep, run->cancel);
            if (!waited) {
                co_return DashScopeTask::cancelledError();  // no further try in this attempt
            }
        }
        rendered = co_await renderOnce(run, prompt);
        if (rendered || run->keyRefusal) {
            break;
        }
    }
    if (!rendered) {
        co_return rendered.error();  // the third try's error; the others are dropped
    }
    // The file is named after the frame set, which comes from a model: it must stay one plain name.
    const std::optional<QString> path = clipPath(run->personaId, frameSet, attempt);
    if (!path) {
        co_return clipFileError(QStringLiteral("片段无法保存：") + frameSet +
                                QStringLiteral(" 不能作为文件名"));
    }
    // An address the service chose: a plain GET without any key, http(s) only (the client refuses any other
    // scheme), the body bounded.
    HttpRequest request(*rendered);
    request.allowPlainHttp = true;
    request.maxBodyBytes = kMaxClipBytes;
    request.onCancel = run->cancel.hook();
    const HttpResponse fetched = co_await run->http->download(std::move(request), *path);
    if (fetched.error == NetError::httpStatus) {
        co_return Fetched();
    }
    if (fetched.error != NetError::none) {
        co_return Error(fetched.error == NetError::fileError ? ErrorSource::file : ErrorSource::transport,
                        int(fetched.error), fetched.errorText);
    }
    co_return Fetched(*path);
}

QString attemptTag(const QString& frameSet, const char* separator, int attempt) {
    return frameSet + QLatin1String(separator) + QString::number(attempt) + QStringLiteral(": ");
}

QString retryText(const QString& frameSet, const char* what, const QString& reason, int attempt) {
    return frameSet + QString::fromUtf8(what) + reason + QStringLiteral("），带修正重生 ") +
           QString::number(attempt) + QStringLiteral("/") + QString::number(kAttempts) + QStringLiteral("…");
}

// Made outside the coroutine: GCC 12 mishandles braced initialisers inside one.
ResolvedClip accepted(const QString& frameSet, const QString& clip) {
    return ResolvedClip{frameSet, clip};
}

void report(const RunContext& run, const QString& text) {
    if (run.onProgress) {
        run.onProgress(text, std::nullopt);
    }
}

}  // namespace

std::optional<QString> clipPath(const QString& personaId, const QString& frameSet, int attempt) {
    if (!isSafePathComponent(personaId) || !isSafePathComponent(frameSet)) {
        return std::nullopt;
    }
    return PrivateTempDir::filePath(QStringLiteral("pet_") + personaId + QStringLiteral("_") + frameSet +
                                    QStringLiteral("_") + QString::number(attempt) + QStringLiteral(".mp4"));
}

QCoro::Task<std::optional<ResolvedClip>> resolveAction(std::shared_ptr<RunContext> run,
                                                       GeneratedState state) {
    const QString& frameSet = state.frameSet;
    QStringList corrections;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const QString prompt = PetActionQC::withCorrections(state.prompt, corrections);

        const Result<Fetched> fetched = co_await videoStep(run, frameSet, prompt, attempt);
        if (!fetched) {
            run->notes << attemptTag(frameSet, "-video#", attempt) + fetched.error().message;
            if (run->keyRefusal) {
                co_return std::nullopt;
            }
            continue;
        }

        std::optional<PetActionQC::Metrics> metrics;
        if (*fetched) {
            const QString clip = **fetched;
            QFuture<std::optional<PetActionQC::Metrics>> measuring =
                QtConcurrent::run([clip] { return PetActionQC::metrics(clip, kClipSamples); });
            metrics = co_await measuring;
        }
        if (!metrics) {
            run->notes << attemptTag(frameSet, "#", attempt) + QStringLiteral("视频解不出帧");
            continue;
        }
        const QString clip = **fetched;

        const PetActionQC::GateResult gate = PetActionQC::gate(*metrics, frameSet);
        if (!gate.pass) {
            corrections << gate.fixes;
            report(*run, retryText(frameSet, " 质检未过（", gate.issues.value(0), attempt));
            continue;
        }
        if (!run->cloudJudge) {
            co_return accepted(frameSet, clip);
        }

        const QByteArray neutral = run->neutralPng;
        const qint64 worst = metrics->worstIndex;
        QFuture<std::optional<QString>> pairing = QtConcurrent::run(
            [neutral, clip, worst] { return PetActionQC::pairDataURL(neutral, clip, worst, kClipSamples); });
        const std::optional<QString> pair = co_await pairing;
        if (!pair) {
            run->notes << attemptTag(frameSet, "#", attempt) + QStringLiteral("拼不出对比图");
            continue;
        }

        const QString action = state.label.isEmpty() ? frameSet : state.label;
        QCoro::Task<Result<PetActionQC::Verdict>> judging = run->cloudJudge(*pair, action, run->judgeStyle);
        const Result<PetActionQC::Verdict> verdict = co_await std::move(judging);
        if (!verdict) {
            run->notes << attemptTag(frameSet, "#", attempt) + QStringLiteral("裁判失败 ") +
                              verdict.error().message;
            continue;
        }
        if (verdict->pass) {
            co_return accepted(frameSet, clip);
        }
        if (!verdict->fix.isEmpty()) {
            corrections << verdict->fix;
        }
        const QString reason =
            verdict->issues.isEmpty()
                ? QStringLiteral("身份 ") + QString::number(verdict->identity) + QStringLiteral("/5")
                : verdict->issues.first();
        report(*run, retryText(frameSet, " 裁判未过（", reason, attempt));
    }
    co_return std::nullopt;
}

}  // namespace orvik::PetGenerator
