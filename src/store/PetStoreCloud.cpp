// The store's side of the account and the cloud: start-up, sign-in changes, the pet upload, entitlements and
// the quota object of the chat stream.

#include <cmath>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "cloud/SignalUploader.h"
#include "platform/Decimal.h"
#include "platform/HttpClient.h"
#include "platform/HttpClients.h"
#include "platform/Json.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

// "auth:<subject>" while a signed-in account names its subject; none otherwise.
std::optional<QString> accountUserId(const AuthSession& auth) {
    if (auth.isLoggedIn() && auth.sub()) {
        return QStringLiteral("auth:") + *auth.sub();
    }
    return std::nullopt;
}

Error storeGone() {
    return Error{ErrorSource::transport, int(NetError::cancelled), netErrorText(NetError::cancelled)};
}

// One counter of the quota object: whole numbers as they are, other numbers truncated toward zero, texts only
// when they are a plain decimal integer.
std::optional<qint64> quotaCount(const QJsonValue& v) {
    if (v.isDouble()) {
        if (v.toVariant().typeId() == QMetaType::LongLong) {
            return v.toInteger();
        }
        const double t = std::trunc(v.toDouble());
        if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return qint64(t);
    }
    if (v.isString()) {
        return parseDecimalInt64(v.toString());
    }
    return std::nullopt;
}

// The capability's label: its "label" text, else its "status" text.
std::optional<QString> capabilityLabel(const QJsonObject& entitlements, const QString& capability) {
    const auto c = json::optObj(entitlements, capability);
    if (!c) {
        return std::nullopt;
    }
    if (auto label = json::optStr(*c, QStringLiteral("label"))) {
        return label;
    }
    return json::optStr(*c, QStringLiteral("status"));
}

}  // namespace

QCoro::Task<> PetStore::bootstrapCloud() {
    const ResumeCheck check(this);
    const QString base = api_->base();
    co_await cloudConfig_.refresh(base, http_.general);
    if (check.stopped()) {
        co_return;
    }
    // The result is not needed: the steps below use whatever access token is stored now.
    co_await auth_.ensureFreshAccessToken(false);
    if (check.stopped()) {
        co_return;
    }
    followStoredAccount(false);
    account_.setCloudReady(true);
    co_await load(true);
    if (check.stopped()) {
        co_return;
    }
    if (!cloudConfig_.current() || cloudConfig_.current()->cloudChatHistory) {
        const QString personaId = companion_.persona().id;
        co_await pullChatHistory(personaId);
        if (check.stopped()) {
            co_return;
        }
    }
    if (cloudConfig_.current() && cloudConfig_.current()->cloudPetSync && auth_.isLoggedIn()) {
        co_await pushPetCloud();
    }
}

void PetStore::followStoredAccount(bool anySubject) {
    if (auth_.sub() && (anySubject || auth_.isLoggedIn())) {
        api_->setUserId(QStringLiteral("auth:") + *auth_.sub());
    }
}

QCoro::Task<> PetStore::onAuthChanged() {
    api_->setUserId(accountUserId(auth_).value_or(OrvikAPIConfig::resolveUserId()));
    // The next sync starts a new cloud session for this user id; no agent signal of the old one goes in it.
    api_->setToken(std::nullopt);
    signalUploads_->dropWaiting();

    const ResumeCheck check(this);
    co_await load(true);
    if (check.stopped()) {
        co_return;
    }
    const QString personaId = companion_.persona().id;
    co_await pullChatHistory(personaId);
    if (check.stopped()) {
        co_return;
    }
    if (auth_.isLoggedIn()) {
        co_await pushPetCloud();
    }
}

QCoro::Task<> PetStore::pushPetCloud() {
    if (!auth_.isLoggedIn()) {
        co_return;
    }
    const QString id = companion_.persona().id;
    const std::optional<QString> name = companion_.persona().name;
    QJsonObject profile;
    profile.insert(QStringLiteral("id"), id);
    profile.insert(QStringLiteral("name"), *name);
    const std::optional<QString> profileText = QString::fromUtf8(json::compact(profile));
    // The answer and any failure are of no use here: the next start or sign-in uploads again.
    const Result<void> ignored = co_await api_->putPetCloud(id, name, profileText);
    Q_UNUSED(ignored);
}

QCoro::Task<> PetStore::pullChatHistory(QString personaId) {
    if (!api_->token() && !auth_.isLoggedIn()) {
        co_return;
    }
    const ResumeCheck check(this);
    const auto history = co_await api_->fetchChatHistory(personaId, 80);
    // The history of a pet the user has switched away from meanwhile must not replace the new pet's chat.
    if (check.stopped() || !history || companion_.persona().id != personaId) {
        co_return;
    }
    QList<ChatMessage> messages;
    for (const ChatHistoryEntry& entry : *history) {
        ChatMessage message;
        message.role = entry.role == QLatin1String("user") ? ChatMessage::Role::user : ChatMessage::Role::pet;
        message.text = entry.text;
        messages << message;
    }
    chat_.setMessages(messages);
}

QCoro::Task<> PetStore::refreshAccessStatus() {
    const AuthSession& auth = auth_;
    if (!auth.isLoggedIn()) {
        account_.setProductAccessGranted(false);
        account_.setChatAccessLabel(QStringLiteral("请先登录"));
        account_.setImageAccessLabel(QStringLiteral("请先登录"));
        co_return;
    }
    account_.setProductAccessGranted(auth.hasProductAccess());

    const ResumeCheck check(this);
    const Result<QJsonObject> answer = co_await fetchEntitlements();
    if (check.stopped()) {
        co_return;
    }
    if (!answer) {
        // An account with access keeps its last labels through network trouble.
        if (!account_.productAccessGranted()) {
            account_.setChatAccessLabel(QStringLiteral("无法读取"));
            account_.setImageAccessLabel(QStringLiteral("无法读取"));
        }
        co_return;
    }
    if (json::optBool(*answer, QStringLiteral("allowed")) == true) {
        account_.setProductAccessGranted(true);
    }
    const auto entitlements = json::optObj(*answer, QStringLiteral("entitlements"));
    if (!entitlements) {
        co_return;
    }
    if (const auto label = capabilityLabel(*entitlements, QStringLiteral("chat"))) {
        account_.setChatAccessLabel(*label);
    }
    if (const auto label = capabilityLabel(*entitlements, QStringLiteral("image_gen"))) {
        account_.setImageAccessLabel(*label);
    }
}

// The entitlement calls need a fresh session for the stored account.
QCoro::Task<Result<void>> PetStore::syncForAccount() {
    const ResumeCheck check(this);
    const Result<SyncResp> synced = co_await api_->sync();
    if (check.stopped()) {
        co_return storeGone();
    }
    if (!synced) {
        co_return synced.error();
    }
    co_return Result<void>();
}

QCoro::Task<Result<QJsonObject>> PetStore::fetchEntitlements() {
    const Result<void> synced = co_await syncForAccount();
    if (!synced) {
        co_return synced.error();
    }
    Result<QJsonObject> answer = co_await api_->fetchEntitlements();
    co_return answer;
}

QCoro::Task<Result<QJsonObject>> PetStore::requestEntitlement(QString capability) {
    const Result<void> synced = co_await syncForAccount();
    if (!synced) {
        co_return synced.error();
    }
    Result<QJsonObject> answer = co_await api_->requestEntitlement(capability);
    co_return answer;
}

std::optional<Quota> PetStore::quotaFromDict(const std::optional<QJsonObject>& dict) {
    if (!dict) {
        return std::nullopt;
    }
    auto count = [&](const char* key) { return quotaCount(dict->value(QLatin1String(key))); };
    const auto conversations = count("conversationsRemaining");
    const auto interactions = count("interactionsRemaining");
    if (!conversations || !interactions) {
        return std::nullopt;
    }
    Quota q;
    q.conversationsRemaining = *conversations;
    q.interactionsRemaining = *interactions;
    q.conversationsUsed = count("conversationsUsed");
    q.interactionsUsed = count("interactionsUsed");
    q.conversationLimit = count("conversationLimit");
    q.interactionLimit = count("interactionLimit");
    q.petGensRemaining = count("petGensRemaining");
    q.petGensUsed = count("petGensUsed");
    q.petGenLimit = count("petGenLimit");
    return q;
}

}  // namespace orvik
