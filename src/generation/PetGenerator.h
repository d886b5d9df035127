#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/CancelToken.h"
#include "core/Result.h"

namespace orvik {

class HttpClient;

// The animation generator's own DashScope access: the user's key and the keyframe-to-video client.
namespace PetGenerator {

// Characters (grapheme clusters) of a prompt that a task sends.
inline constexpr qsizetype kTaskPromptLimit = 800;

// The prompt a video task sends: its first kTaskPromptLimit characters. A prompt carrying the quality gate's
// corrections keeps everything from their header on and gives up text before it instead, so the corrections
// always reach the service.
QString sentPrompt(const QString& prompt);

// Whether the service may extend the prompt: false when the whole prompt holds one of the idle-lock phrases,
// whose stillness the extension would undo.
bool promptExtend(const QString& prompt);

// Renders one clip on `http` (the application's render client, HttpClients::render) whose first and last
// keyframe are both `firstLast` (a data URL) and gives the finished
// clip's address. Submits once, then polls every 8 s, 90 times at most. Errors: GenError submitFailed (the
// service's answer, or the failed task's answer, as text) or timeout, the submit's transport failure, and
// Cancelled when `cancel` ends the submit or a wait.
QCoro::Task<Result<QUrl>> genOne(HttpClient& http, QString key, QString firstLast, QString prompt,
                                 CancelToken cancel = CancelToken());

}  // namespace PetGenerator
}  // namespace orvik
