// The store's chat turn: the user's message and the pet's reply in the timeline, the streamed answer with its
// recovery from an expired session, the personalisation check before it, and the booking or the explanation
// after it.

#include <QCoroFuture>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "cloud/AuthSession.h"
#include "cloud/OrvikAPI.h"
#include "companion/PersonalizationBrain.h"
#include "companion/PetCare.h"
#include "core/DashScopeSettings.h"
#include "jobs/JobErrors.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/HttpClients.h"
#include "store/PetStore.h"
#include "store/SessionRenewal.h"

namespace orvik {

namespace {

const QString kUnavailable = QStringLiteral("服务不可用");

struct TurnFailure {
    QString text;
    ChatHealth health;
};

// What the user reads, and the chat state, when a turn fails with this error.
TurnFailure turnFailure(const Error& error) {
    if (const std::optional<ChatError> refusal = ChatError::of(error)) {
        using Kind = ChatError::Kind;
        const QString reconnected = QStringLiteral("刚才连接断了一下，已重新接上。再发一次就行。");
        switch (refusal->kind()) {
            case Kind::entitlementRequired:
            case Kind::accountBanned:
                return {refusal->text(), ChatHealth::sessionIssue};
            case Kind::quotaExceeded:
                return {QStringLiteral("今日对话额度已用完"), ChatHealth::quotaExceeded};
            case Kind::invalidSession:
            case Kind::syncRequired:
                return {reconnected, ChatHealth::sessionIssue};
            case Kind::rateLimited:
                return {QStringLiteral("你说得太快了，我缓一口气再回。"), ChatHealth::rateLimited};
            case Kind::loginRequired:
                return {QStringLiteral("请先在设置 → 账号登录 OrvikLabs。"), ChatHealth::sessionIssue};
            case Kind::unavailable:
                break;
        }
        return {kUnavailable, ChatHealth::modelUnavailable};
    }
    // The cloud could not be reached at all, as opposed to a connection that broke off.
    if (error.is(ErrorSource::transport, NetError::cannotConnect) ||
        error.is(ErrorSource::transport, NetError::offline) ||
        error.is(ErrorSource::transport, NetError::timedOut)) {
        return {kUnavailable, ChatHealth::serverOffline};
    }
    return {kUnavailable, ChatHealth::modelUnavailable};
}

bool isRefusal(const Error& error, ChatError::Kind kind) {
    return error.is(ErrorSource::chat, kind);
}

bool isSessionRefusal(const Error& error) {
    return isRefusal(error, ChatError::Kind::invalidSession) ||
           isRefusal(error, ChatError::Kind::syncRequired);
}

// What a step returns when the store went away under it or the turn was stopped; nobody reads it.
Error turnStopped() {
    return JobErrors::cancelled();
}

}  // namespace

QString PetStore::speciesKey(const OrvikPersona& persona) {
    if (persona.tier == 3) {
        return QStringLiteral("anime");
    }
    if (persona.tier == 1) {
        return QStringLiteral("orvik");
    }
    if (persona.id.startsWith(QLatin1String("custom-"))) {
        return QStringLiteral("custom_pet");
    }
    return persona.id;
}

bool PetStore::send(const QString& text) {
    const QString message = text.trimmed();
    if (message.isEmpty() || chat_.thinking()) {
        return false;
    }
    ChatMessage user;
    user.role = ChatMessage::Role::user;
    user.text = message;
    ChatMessage pet;
    pet.role = ChatMessage::Role::pet;
    chat_.timeline()->append(user);
    chat_.timeline()->append(pet);
    companion_.setReply(QString());
    chat_.setThinking(true);
    chat_.setChatHealth(ChatHealth::sending);
    chatTurn(message, pet.id);  // runs on by itself
    return true;
}

QCoro::Task<> PetStore::chatTurn(QString text, QUuid messageId) {
    const ResumeCheck check(this);
    // Whether a token came of it does not matter here: the stream's answer says what the cloud thinks.
    co_await auth_.ensureFreshAccessToken(false);
    if (check.stopped()) {
        co_return;
    }
    followStoredAccount(false);
    co_await detectPersonalization(text);
    if (check.stopped()) {
        co_return;
    }
    Result<ChatStreamEnd> streamed = co_await chatStreamWithRefreshRetry(text, messageId);
    if (check.stopped()) {
        co_return;
    }
    if (streamed) {
        co_await bookAnswer(streamed->quota, messageId);
    } else {
        co_await endTurnWithFailure(streamed.error(), messageId);
    }
}

QCoro::Task<Result<ChatStreamEnd>> PetStore::chatStreamWithRefreshRetry(QString message, QUuid messageId) {
    auto attempt = [this, message, messageId] { return chatStreamAttempt(message, messageId); };
    auto beforeRetry = [this, messageId] {
        followStoredAccount(true);
        showTurnText(messageId, QString());
    };
    QCoro::Task<RenewedResult<ChatStreamEnd>> turning =
        withSessionRenewal<ChatStreamEnd>(this, auth_, std::move(attempt), std::move(beforeRetry));
    RenewedResult<ChatStreamEnd> turn = co_await std::move(turning);
    co_return std::move(turn.result);
}

QCoro::Task<Result<ChatStreamEnd>> PetStore::chatStreamAttempt(QString message, QUuid messageId) {
    const ResumeCheck check(this);
    const QString mood = companion_.mood();
    const QString name = companion_.persona().name;
    const QString species = speciesKey(companion_.persona());
    if (!api_->token()) {
        const Result<SyncResp> synced = co_await api_->sync();
        if (check.stopped()) {
            co_return turnStopped();
        }
        if (!synced) {
            co_return synced.error();
        }
    }
    // Each piece goes to the turn's own message; once a history pull has replaced the chat, to the bubble
    // only.
    const QPointer<PetStore> self(this);
    auto onToken = [self, messageId](const QString& token) {
        if (self) {
            self->addReplyPiece(messageId, token);
        }
    };
    Result<ChatStreamEnd> streamed = co_await api_->chatStreamOnce(message, mood, name, species, onToken);
    if (check.stopped() || streamed || !isSessionRefusal(streamed.error())) {
        co_return streamed;
    }
    api_->setToken(std::nullopt);
    const Result<SyncResp> synced = co_await api_->sync();
    if (check.stopped()) {
        co_return turnStopped();
    }
    if (!synced) {
        co_return synced.error();
    }
    co_return co_await api_->chatStreamOnce(message, mood, name, species, onToken);
}

QCoro::Task<> PetStore::bookAnswer(std::optional<QJsonObject> quota, QUuid messageId) {
    if (const auto q = quotaFromDict(quota)) {
        account_.setQuota(*q);
    }
    const std::optional<QString> own = chat_.timeline()->text(messageId);
    const QString answer = own ? own->trimmed() : companion_.reply();
    const bool answered = !answer.isEmpty();
    if (answered) {
        chat_.setChatHealth(ChatHealth::ready);
        PetCare::recordChat();
        Needs needs = companion_.needs();
        needs.affinity = std::min(needs.affinity + 2, 100.0);
        needs.bond = std::min(needs.bond + 1, 100.0);
        companion_.setNeeds(needs);
        const QDateTime now = Clock::shared().now();
        PetCare::rememberNeeds(needs, now);
        if (const auto milestone = PetCare::consumeMilestoneIfAny()) {
            gate_.reloadLimits();
            if (gate_.decide(*milestone, 0, false, now).bubble) {
                say(*milestone);  // the milestone takes the answer's place in the bubble
            }
        }
        refreshPetMoodOnly();
    } else {
        // A stream that ended without a word is no answer.
        showTurnText(messageId, kUnavailable);
        chat_.setChatHealth(ChatHealth::modelUnavailable);
    }
    chat_.setThinking(false);
    if (answered) {
        speakIfVoiceOn(companion_.reply());
    }
    scheduleBubbleClear();
    co_await load(answered);
}

QCoro::Task<> PetStore::endTurnWithFailure(Error error, QUuid messageId) {
    const ResumeCheck check(this);
    const TurnFailure failure = turnFailure(error);
    showTurnText(messageId, failure.text);
    chat_.setChatHealth(failure.health);
    if (isRefusal(error, ChatError::Kind::quotaExceeded)) {
        // The quota shown follows at once, before the turn ends.
        co_await load(false);
        if (check.stopped()) {
            co_return;
        }
    }
    chat_.setThinking(false);
    scheduleBubbleClear();
    co_await load(false);
}

void PetStore::addReplyPiece(const QUuid& messageId, const QString& piece) {
    companion_.appendReply(piece);
    chat_.timeline()->appendToken(messageId, piece);
}

void PetStore::showTurnText(const QUuid& messageId, const QString& text) {
    companion_.setReply(text);
    chat_.timeline()->setText(messageId, text);
}

QCoro::Task<> PetStore::detectPersonalization(QString text) {
    if (!PersonalizationBrain::looksLikeRequest(text)) {
        co_return;
    }
    const QString personaId = companion_.persona().id;
    const ResumeCheck check(this);
    // The keychain answers slowly on some desktops: read it off the main thread.
    QFuture<std::optional<QString>> reading = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(reading);
    if (check.stopped() || !key) {
        co_return;
    }
    const std::optional<PersonalizationBrain::Patch> patch =
        co_await PersonalizationBrain::detect(http_.general, text, companion_.profile(), *key);
    if (check.stopped() || !patch) {
        co_return;
    }
    // The change belongs to the pet it was asked of, even when the user has switched pets meanwhile; the
    // store's profile and the chat context follow only while that pet is the selected one.
    const bool current = companion_.persona().id == personaId;
    PetProfile profile = current ? companion_.profile() : PetProfileStore::load(personaId);
    profile.apply(*patch);
    (void)PetProfileStore::save(profile, personaId);  // a failed write keeps the change for this run only
    if (current) {
        companion_.setProfile(profile);
        applyPersonaContext();
    }
}

}  // namespace orvik
