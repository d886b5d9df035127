/*
 * Builds the step lists that let the fake server play one speech task. started() lays down the
 * common opening, and finished(), failed() and stalled() choose which frames go before or after
 * "task-started" and which event, if any, ends the script.
 */
#include "support/CosyVoiceScripts.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvik::test::CosyVoiceScripts {

namespace {

using Step = FakeWebSocketServer::Step;

// The header is taken by value because the task id is added to it here.
QString frame(QJsonObject header, const QJsonObject& payload = {}) {
    header.insert("task_id", "server-side-id");
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"header", header}, {"payload", payload}}).toJson(QJsonDocument::Compact));
}

Steps started(const QList<QByteArray>& early, const QList<QByteArray>& frames) {
    Steps steps{Step::awaitMessage()};
    for (const QByteArray& f : early) {
        steps << Step::sendBinary(f);
    }
    // With early {a} and frames {b} the steps are wait, a, task-started, wait, wait, b.
    steps << Step::sendText(event("task-started")) << Step::awaitMessage() << Step::awaitMessage();
    for (const QByteArray& f : frames) {
        steps << Step::sendBinary(f);
    }
    return steps;
}

}  // namespace

QString event(const QString& name) {
    return frame({{"event", name}});
}

Steps finished(const QList<QByteArray>& frames, const QList<QByteArray>& early) {
    return started(early, frames) << Step::sendText(event("task-finished"));
}

Steps failed(const QList<QByteArray>& frames, const QString& message) {
    return started({}, frames) << Step::sendText(frame(
               {{"event", "task-failed"}, {"error_code", "InvalidParameter"}, {"error_message", message}}));
}

Steps stalled(const QList<QByteArray>& frames) {
    return started(frames, {});
}

Steps silent() {
    return {Step::awaitMessage()};
}

}  // namespace orvik::test::CosyVoiceScripts
