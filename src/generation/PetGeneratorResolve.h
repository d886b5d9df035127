#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "core/CancelToken.h"
#include "core/Result.h"
#include "generation/PetActionQC.h"
#include "generation/RenderList.h"

namespace orvik {

class HttpClient;

// The action resolution loop of an animation run: one job becomes one accepted clip, or nothing.
namespace PetGenerator {

// Receives a status text and, for the run's own steps, the share done (0 to 1). Always called on the main
// thread, in the order of the run.
using ProgressReceiver = std::function<void(const QString& text, std::optional<double> fraction)>;

// The caller's cloud functions; an empty function is an absent one. Each runs as a main-thread task and
// knows cancellation by its caller's own token.
// (prompt, first-frame data URL) -> the finished clip's address, which a plain GET fetches.
using CloudI2v = std::function<QCoro::Task<Result<QUrl>>(QString prompt, QString firstFrameDataUrl)>;
// (pair picture data URL, action name, judge style) -> the judge's verdict.
using CloudJudge = std::function<QCoro::Task<Result<PetActionQC::Verdict>>(QString pairDataUrl,
                                                                           QString action, QString style)>;
// What the action loops of one run read, and the run's notes they append to. Set once before the render
// phase; only `notes` changes afterwards. Every loop runs on the main thread, so appends never race.
struct RunContext {
    QString personaId;
    std::optional<QString> key;  // the user's DashScope key
    QByteArray neutralPng;       // the neutral keyframe, the judge's reference
    QString neutralDataUrl;  // the same as "data:image/png;base64,…", first and last frame of every clip
    QString judgeStyle;
    CloudI2v cloudI2v;
    CloudJudge cloudJudge;
    ProgressReceiver onProgress;
    HttpClient* http = nullptr;  // the application's render client: the video tasks and the clip downloads
    CancelToken cancel;          // ends the pauses, the video client's waits and the downloads at once
    QStringList notes;           // the run note list, joined with " | " into the run's errors
    // The first render error whose answer refused the key: every render after it gives this error at once
    // and submits nothing, and the run ends with it.
    std::optional<Error> keyRefusal;
};

// Attempts per action, render tries per attempt, and the samples that measure and judge a clip.
inline constexpr int kAttempts = 3;
inline constexpr int kRenderTries = 3;
inline constexpr int kClipSamples = 16;
// The largest clip a download accepts: a 5-second 720p clip is a few megabytes.
inline constexpr qint64 kMaxClipBytes = 256LL * 1024 * 1024;

// An accepted clip of one action.
struct ResolvedClip {
    QString frameSet;
    QString clip;  // the local clip file in the private temporary folder
    bool operator==(const ResolvedClip&) const = default;
};

// The clip file of one attempt: "pet_<personaId>_<frameSet>_<attempt>.mp4" in the private temporary
// folder; none when either name is not one plain name (the write is then refused).
std::optional<QString> clipPath(const QString& personaId, const QString& frameSet, int attempt);

// Up to three attempts at one accepted clip for the job: render (cloud renderer, else the video client with
// the key; three tries with pauses of 5 s and 10 s on the shared clock), download, measure, gate and, with a
// judge, judge. Gate and judge rejections add corrections that the later prompts carry and are reported
// through onProgress; every other failure becomes a run note. A refused key ends the job at once and is kept
// in the run. Never fails: nothing after the third attempt.
QCoro::Task<std::optional<ResolvedClip>> resolveAction(std::shared_ptr<RunContext> run, GeneratedState state);

}  // namespace PetGenerator
}  // namespace orvik
