/*
 * Runs one message through the personalisation detector and reports every stage as text, as a
 * coroutine that suspends for the key lookup and again for the model call.
 */
#include "app/PersonalizeTestMode.h"

#include <QCoroFuture>

#include "companion/PersonalizationBrain.h"
#include "core/DashScopeSettings.h"

namespace orvik::PersonalizeTestMode {

namespace {

// Only an absent value becomes a dash; a present but empty string prints as empty.
QString orDash(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("-"));
}

}  // namespace

// The message and the writer are taken by value so that they live across the suspensions; the HTTP
// client is a reference and must outlive the task.
QCoro::Task<bool> run(HttpClient& http, QString message, std::function<void(const QString&)> write) {
    QFuture<std::optional<QString>> lookingUp = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(lookingUp);
    if (!key) {
        write(QStringLiteral("[PT] 无 key\n"));
        co_return false;
    }
    // The word test is only reported: the call below is made whichever way it answers.
    write(
        QStringLiteral("[PT] 闸门命中=") +
        (PersonalizationBrain::looksLikeRequest(message) ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral("\n"));
    const Result<std::optional<PersonalizationBrain::Patch>> asked =
        co_await PersonalizationBrain::ask(http, message, PetProfile{}, *key);
    // Two layers are unwrapped in turn: a failed result means the call went wrong, while a good
    // result holding no patch means nothing changes.
    if (!asked) {
        write(QStringLiteral("[PT] 调用失败: ") + asked.error().message + QStringLiteral("\n"));
        co_return false;
    }
    const std::optional<PersonalizationBrain::Patch>& patch = *asked;
    if (!patch) {
        write(QStringLiteral("[PT] 无改动（普通聊天）\n"));
        co_return true;
    }
    write(QStringLiteral("[PT] 补丁: tone=") + orDash(patch->tone) + QStringLiteral(" userTitle=") +
          orDash(patch->userTitle) + QStringLiteral(" selfName=") + orDash(patch->selfName) +
          QStringLiteral(" proactivity=") + orDash(patch->proactivity) + QStringLiteral(" confirm=") +
          orDash(patch->confirm) + QStringLiteral("\n"));
    // Starts from an empty profile, like the one given to ask(), so the addendum shows the effect
    // of this patch alone.
    PetProfile profile;
    profile.apply(*patch);
    write(QStringLiteral("[PT] 合成 addendum:") + profile.characterAddendum() + QStringLiteral("\n"));
    co_return true;
}

}  // namespace orvik::PersonalizeTestMode
