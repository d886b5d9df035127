#include "generation/DashScopeTask.h"

#include <QDateTime>
#include <QStringDecoder>
#include <algorithm>

#include "core/ServiceAddress.h"
#include "platform/Clock.h"
#include "platform/Json.h"

namespace orvik::DashScopeTask {

namespace {

const QString kTasksPath = QStringLiteral("/api/v1/tasks/");

// The "output" object of an answer, when the body is a JSON object holding one.
std::optional<QJsonObject> outputOf(const std::optional<QJsonObject>& answer) {
    return answer ? json::optObj(*answer, QStringLiteral("output")) : std::nullopt;
}

bool refusesKey(const QJsonObject& answer) {
    const QString code = json::optStr(json::obj(answer, QStringLiteral("output")), QStringLiteral("code"))
                             .value_or(json::str(answer, QStringLiteral("code")));
    return code == QLatin1String("InvalidApiKey");
}

}  // namespace

bool refusesKey(const QString& answer) {
    const std::optional<QJsonObject> top = json::parseObject(answer.toUtf8());
    return top && refusesKey(*top);
}

QString bodyText(const QByteArray& body) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(body);
    return decode.hasError() ? QString() : text;
}

QUrl address(const QString& path) {
    return QUrl(ServiceAddress::dashscope() + path);
}

QUrl pollAddress(const QString& taskId) {
    return QUrl(ServiceAddress::dashscope() + kTasksPath +
                QString::fromLatin1(QUrl::toPercentEncoding(taskId)));
}

HttpRequest keyed(const QUrl& url, const QString& key, const CancelToken& cancel) {
    HttpRequest request(url);
    request.onCancel = cancel.hook();
    request.header("Authorization", "Bearer " + key.toUtf8());
    request.carriesSecret = true;
    request.timeout = kRequestTimeout;
    request.maxBodyBytes = kMaxAnswerBytes;
    return request;
}

Error transportError(const HttpResponse& response) {
    if (response.error == NetError::cancelled) {
        return cancelledError();
    }
    return Error(ErrorSource::transport, int(response.error), response.errorText);
}

Error cancelledError() {
    return Error(ErrorSource::cancelled, int(NetError::cancelled), netErrorText(NetError::cancelled));
}

QCoro::Task<Result<Submitted>> submit(HttpClient& session, QString path, QJsonObject body, QString key,
                                      CancelToken cancel) {
    // A cancelled run sends nothing, least of all a picture of megabytes.
    if (cancel.isCancelled()) {
        co_return cancelledError();
    }
    HttpRequest request = keyed(address(path), key, cancel);
    request.header("X-DashScope-Async", "enable");
    const HttpResponse res = co_await session.postJson(std::move(request), body);
    if (res.error != NetError::none) {
        co_return transportError(res);
    }
    Submitted submitted{{}, bodyText(res.body)};
    if (const auto output = outputOf(res.jsonObject())) {
        const std::optional<QString> id = json::optStr(*output, QStringLiteral("task_id"));
        // "." and ".." cannot stand as one path segment: the address would name another resource.
        if (id && *id != QLatin1String(".") && *id != QLatin1String("..")) {
            submitted.taskId = *id;
        }
    }
    co_return submitted;
}

QCoro::Task<Result<Finished>> poll(HttpClient& session, QString taskId, QString key, int attempts,
                                   std::chrono::milliseconds interval, Accept accept, CancelToken cancel) {
    const QUrl url = pollAddress(taskId);
    // The task's own limit: its waits, and the time-out of the last poll. Polls that each take their whole
    // time-out must not stretch it to hours. Each wait counts as its length and each poll as the time it
    // took, at most its time-out: a change of the wall clock (a laptop that slept, a time sync) neither ends
    // a task early, which would pay for its render again, nor keeps it going.
    auto left = interval * attempts + kRequestTimeout;
    int unusable = 0;
    for (int attempt = 1; attempt <= attempts && left > interval; ++attempt) {
        if (!co_await cancellableSleep(Clock::shared(), interval, cancel)) {
            co_return cancelledError();
        }
        left -= interval;
        HttpRequest request = keyed(url, key, cancel);
        request.totalTimeout = std::min<std::chrono::milliseconds>(left, request.timeout);
        const auto pollTime = request.totalTimeout;
        const QDateTime sent = Clock::shared().now();
        const HttpResponse res = co_await session.send(std::move(request));
        left -= std::clamp<std::chrono::milliseconds>(
            std::chrono::milliseconds(sent.msecsTo(Clock::shared().now())), std::chrono::milliseconds(0),
            pollTime);
        if (res.error != NetError::none) {
            continue;
        }
        const QString answer = bodyText(res.body);
        const std::optional<QJsonObject> top = res.jsonObject();
        // A key revoked while the task runs: every later request with it is refused too, so waiting on
        // would only end in a new render that cannot be paid for either.
        if (top && refusesKey(*top)) {
            co_return Finished{Finished::Kind::failed, {}, answer};
        }
        const auto output = outputOf(top);
        const std::optional<QString> status =
            output ? json::optStr(*output, QStringLiteral("task_status")) : std::nullopt;
        // A task the service holds (SUSPENDED) is resumed by the service itself, within the task's time.
        if (status && (*status == QLatin1String("PENDING") || *status == QLatin1String("RUNNING") ||
                       *status == QLatin1String("SUSPENDED"))) {
            continue;
        }
        if (status && *status == QLatin1String("SUCCEEDED") && accept(*output)) {
            co_return Finished{Finished::Kind::succeeded, *output, {}};
        }
        // One answer that tells nothing (a proxy's page, a service error body) is passed over; a service that
        // keeps answering so, or keeps reporting success without the result, will not mend itself within
        // the task's minutes.
        if (!status || *status == QLatin1String("SUCCEEDED")) {
            if (++unusable < kMostUnusableAnswers) {
                continue;
            }
        }
        // FAILED, CANCELED, UNKNOWN (an expired or forgotten task), a status of no known kind or the last
        // unusable answer: the task will never end well, and polling on would only hold the render it pays
        // for again later.
        co_return Finished{Finished::Kind::failed, {}, answer};
    }
    co_return Finished{};
}

}  // namespace orvik::DashScopeTask
