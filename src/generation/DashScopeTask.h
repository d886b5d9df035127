#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

#include "core/CancelToken.h"
#include "core/Result.h"
#include "platform/HttpClient.h"

namespace orvik {

// What the video and image-edit clients share of DashScope's asynchronous tasks: a keyed submit that answers
// with a task id, then polls of that task at a fixed pace until it ends. Only the answer bodies count, never
// the HTTP status: the service sends its error bodies with any status, and an accepted task with an error
// status is still a task. Main thread only.
namespace DashScopeTask {

// A task or chat answer is a few kilobytes; a longer body is no answer.
inline constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
// Each submit and poll waits this long for a sign of progress.
inline constexpr std::chrono::seconds kRequestTimeout{60};

// A service body as text for errors and diagnostics: UTF-8, or "" when it is not valid UTF-8.
QString bodyText(const QByteArray& body);

// DashScope's address (the setting or its override, read afresh) followed by `path`.
QUrl address(const QString& path);
// The poll address of a task: the id percent-encoded as one path segment, so an id holding "/", "..", "?" or
// "#" can only ever name a task.
QUrl pollAddress(const QString& taskId);

// A request carrying the key as a bearer token, with the request time-out above, ended at once by a cancel;
// the client follows its redirects only within DashScope's origin.
HttpRequest keyed(const QUrl& url, const QString& key, const CancelToken& cancel);

// A submit that was answered: the task id, or "" when the answer holds no usable one (a service error, a
// body that is not JSON, an id that is empty, "." or ".."); `answer` is the body as text either way.
struct Submitted {
    QString taskId;
    QString answer;
};

// Posts `body` to `path` as an asynchronous task. A transport failure (a cancel among them) is the error.
QCoro::Task<Result<Submitted>> submit(HttpClient& session, QString path, QJsonObject body, QString key,
                                      CancelToken cancel);

struct Finished {
    enum class Kind { succeeded, failed, timedOut };
    Kind kind = Kind::timedOut;
    QJsonObject output;  // succeeded: the "output" of the answer that ended the task
    QString answer;      // failed: the whole body of that answer, as text
};

// Unusable answers a poll takes before it ends as failed: answers that are no status of the task (not JSON,
// no "output" or no text "task_status", a service error body) and "SUCCEEDED" answers without a usable
// result.
inline constexpr int kMostUnusableAnswers = 3;

// Whether a service answer (a body as text) refuses the key itself, a wrong or revoked one: its "code", in
// "output" or at the top level, is "InvalidApiKey". Nothing sent with that key can succeed.
bool refusesKey(const QString& answer);

// Decides whether a "SUCCEEDED" answer's "output" ends the polling; when it does not, the answer is unusable.
using Accept = std::function<bool(const QJsonObject& output)>;

// Polls the task up to `attempts` times, waiting `interval` on the shared clock before each poll. A poll
// that fails in transport (a cancelled one too) or says "PENDING", "RUNNING" or "SUSPENDED" (a task the
// service holds for a while) uses up its attempt. Ends at the first accepted "SUCCEEDED"; as failed with
// that answer at the first answer that refuses the key, at any other status ("FAILED", "CANCELED",
// "UNKNOWN", one never seen before), and at the kMostUnusableAnswers-th unusable answer (each one before
// uses up its attempt). timedOut after the last attempt, or once the task's time is up: the waits of all
// attempts and one poll's time-out, however long each poll took. A cancel ends a wait at once, and the call
// with the Cancelled error.
QCoro::Task<Result<Finished>> poll(HttpClient& session, QString taskId, QString key, int attempts,
                                   std::chrono::milliseconds interval, Accept accept, CancelToken cancel);

// The HTTP client's failure as an error of ours; a cancelled exchange is a Cancelled error.
Error transportError(const HttpResponse& response);
Error cancelledError();

}  // namespace DashScopeTask
}  // namespace orvik
