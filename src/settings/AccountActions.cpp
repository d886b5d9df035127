/*
 * Runs the account page's actions as coroutines that call the session or the store, wait, and
 * write the outcome into the view state, from which the page redraws. Signing in, refreshing the
 * status and requesting a capability all finish in refreshEntitlements, which also passes the
 * labels on to the store. The session, store and view state are held through QPointer and can
 * vanish during any wait, so they are checked again after each co_await before they are used.
 */
#include "settings/AccountActions.h"

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "platform/Json.h"
#include "settings/AccessWords.h"
#include "settings/SettingsViewState.h"
#include "store/PetStore.h"

namespace orvik::AccountActions {

namespace {

const QString kUnknown = QStringLiteral("—");
const QString kChat = QStringLiteral("chat");
const QString kImage = QStringLiteral("image_gen");

// A capability object's status word; none when the answer has no object for it.
std::optional<QString> capabilityWord(const QJsonObject& entitlements, const QString& capability,
                                      bool accessOk) {
    const auto object = json::optObj(entitlements, capability);
    if (!object) {
        return std::nullopt;
    }
    return AccessWords::friendlyStatus(json::str(*object, QStringLiteral("status"), QStringLiteral("none")),
                                       accessOk);
}

// After the account changed: the store follows it.
void storeFollowsAccount(const AccountLinks& links) {
    if (links.store != nullptr && links.auth != nullptr) {
        links.store->onAuthChanged();
    }
}

}  // namespace

QCoro::Task<> signIn(AccountLinks links) {
    // Both flags are tested: the view state's covers this window, the session's a sign-in begun
    // elsewhere, such as from a window closed since.
    if (links.auth == nullptr || links.state == nullptr || links.state->loggingIn() ||
        links.auth->loggingIn()) {
        co_return;
    }
    links.state->setLoggingIn(true);
    // Without a configuration object, a default-constructed CloudConfig supplies the sign-in
    // settings.
    const BootstrapAuthConfig cfg =
        links.cloudConfig != nullptr ? links.cloudConfig->authInForce() : CloudConfig().authInForce();
    co_await links.auth->login(cfg);
    // The store follows the account even when the window has gone meanwhile.
    storeFollowsAccount(links);
    // A sign-in that failed or was cancelled skips the fetch. Otherwise loggingIn stays set until
    // the fetch has ended too.
    if (links.auth != nullptr && links.auth->isLoggedIn()) {
        co_await refreshEntitlements(links);
    }
    if (links.state != nullptr) {
        links.state->setLoggingIn(false);
    }
}

void signOut(const AccountLinks& links) {
    if (links.auth == nullptr) {
        return;
    }
    // Logging out comes first, so that the store finds the account already signed out when it is
    // told of the change.
    links.auth->logout();
    storeFollowsAccount(links);
    if (links.state != nullptr) {
        links.state->setChatEntitlement(kUnknown);
        links.state->setImageEntitlement(kUnknown);
    }
}

QCoro::Task<> refreshStatus(AccountLinks links) {
    if (links.auth == nullptr) {
        co_return;
    }
    co_await links.auth->refreshFromKeychain();
    if (links.auth == nullptr) {
        co_return;
    }
    storeFollowsAccount(links);
    co_await refreshEntitlements(links);
}

// The token is looked at only once the answer is in: cancelling doesn't stop the request, it only
// discards the result. The links are tested again at that point for the same reason.
QCoro::Task<> refreshEntitlements(AccountLinks links, CancelToken token) {
    if (links.auth == nullptr || links.store == nullptr || links.state == nullptr ||
        !links.auth->isLoggedIn()) {
        co_return;
    }
    const Result<QJsonObject> answer = co_await links.store->fetchEntitlements();
    if (token.isCancelled() || links.auth == nullptr || links.store == nullptr || links.state == nullptr) {
        co_return;
    }
    SettingsViewState& state = *links.state;
    // On failure the store isn't told anything, so only the labels on the page fall back to "—".
    if (!answer) {
        state.setChatEntitlement(kUnknown);
        state.setImageEntitlement(kUnknown);
        co_return;
    }
    const bool allowed = json::optBool(*answer, QStringLiteral("allowed")).value_or(false);
    // Either source is enough: the session's own access or "allowed" in the answer, where a
    // missing "allowed" counts as false.
    const bool accessOk = links.auth->hasProductAccess() || allowed;
    if (const auto entitlements = json::optObj(*answer, QStringLiteral("entitlements"))) {
        // A capability missing from the answer keeps its earlier label, and that label is what
        // adoptAccessStatus receives below.
        if (const auto word = capabilityWord(*entitlements, kChat, accessOk)) {
            state.setChatEntitlement(*word);
        }
        if (const auto word = capabilityWord(*entitlements, kImage, accessOk)) {
            state.setImageEntitlement(*word);
        }
    }
    links.store->adoptAccessStatus(state.chatEntitlement(), state.imageEntitlement(), accessOk);
}

// Doesn't check for a sign-in or for a request already running; the form's buttons are enabled
// only when neither stands in the way. The busy mark is cleared on each path on which the view
// state still exists.
QCoro::Task<> requestCapability(AccountLinks links, QString capability) {
    if (links.store == nullptr || links.state == nullptr) {
        co_return;
    }
    links.state->setEntBusyCap(capability);
    links.state->setEntMessage(QString());
    const Result<QJsonObject> answer = co_await links.store->requestEntitlement(capability);
    if (links.state == nullptr) {
        co_return;
    }
    SettingsViewState& state = *links.state;
    if (!answer) {
        state.setEntMessage(QStringLiteral("申请未能完成，请稍后重试。"));
        state.setEntBusyCap(std::nullopt);
        co_return;
    }
    const QString status = json::str(*answer, QStringLiteral("status"));
    // Passing false makes the label show this request's own status: "pending" gives 审核中 even for
    // an account that has access. The fetch below may then replace it.
    if (capability == kChat) {
        state.setChatEntitlement(AccessWords::friendlyStatus(status, false));
    } else if (capability == kImage) {
        state.setImageEntitlement(AccessWords::friendlyStatus(status, false));
    }
    if (status == QLatin1String("approved")) {
        state.setEntMessage(QStringLiteral("已开通。请退出账号后重新登录，再试试。"));
    } else if (status == QLatin1String("pending")) {
        state.setEntMessage(QStringLiteral("申请已提交，审核通过后重新登录即可使用。"));
    } else {
        state.setEntMessage(AccessWords::friendlyUserMessage(
            json::optStr(*answer, QStringLiteral("message")).value_or(QStringLiteral("已提交申请"))));
    }
    // The capability stays marked busy during this fetch, which keeps both request buttons
    // disabled until the labels are up to date.
    co_await refreshEntitlements(links);
    if (links.state != nullptr) {
        links.state->setEntBusyCap(std::nullopt);
    }
}

}  // namespace orvik::AccountActions
