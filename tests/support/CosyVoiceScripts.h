#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "support/FakeWebSocketServer.h"

namespace orvik::test {

// Scripts of DashScope's CosyVoice socket for FakeWebSocketServer. Each waits for the client's run-task
// message first; where the task starts, it answers "task-started" and then waits for the client's
// continue-task and finish-task messages before it sends the audio frames.
namespace CosyVoiceScripts {

using Steps = QList<FakeWebSocketServer::Step>;

// A server text frame {"header":{"event": name, "task_id": ...},"payload":{}}.
QString event(const QString& name);

// Started, the frames, "task-finished". `early` frames go out before "task-started".
Steps finished(const QList<QByteArray>& frames, const QList<QByteArray>& early = {});
// Started, the frames, then a "task-failed" frame whose error message is `message`.
Steps failed(const QList<QByteArray>& frames, const QString& message);
// The frames, started, then nothing more: the connection stays open. The frames go out before
// "task-started", so once the client has answered that with its two messages they have reached it.
Steps stalled(const QList<QByteArray>& frames);
// Takes the run-task message and never answers.
Steps silent();

}  // namespace CosyVoiceScripts
}  // namespace orvik::test
