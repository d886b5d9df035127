#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include "core/CancelToken.h"

namespace orvik {

class AuthSession;
class CloudConfig;
class PetStore;
class SettingsViewState;

// What the account page's actions work on. The view state belongs to the window: an action that ends after
// the window has gone writes nothing. The configuration belongs to the application and outlives the window;
// none stands for no remote configuration yet.
struct AccountLinks {
    QPointer<PetStore> store;
    QPointer<AuthSession> auth;
    const CloudConfig* cloudConfig = nullptr;
    QPointer<SettingsViewState> state;
};

// The account page's sign-in, sign-out and access requests. Each runs on the main thread; the tasks need not
// be kept, they run to their end by themselves. Several refreshes may run at once: each writes when it ends,
// so the last to end wins.
namespace AccountActions {

// The browser sign-in with the sign-in server in force; `loggingIn` from the start to the end, then the store
// follows the account and, when signed in, the capabilities are fetched. Does nothing while one runs.
QCoro::Task<> signIn(AccountLinks links);
// Signs out; the capability labels go back to "—".
void signOut(const AccountLinks& links);
// The "刷新状态" button: re-reads the account, lets the store follow it and fetches the capabilities.
QCoro::Task<> refreshStatus(AccountLinks links);
// Fetches the capabilities while signed in and turns the answer into the labels and the store's access
// status; a failed fetch shows "—" for both. A cancelled `token` stops it from writing anything.
QCoro::Task<> refreshEntitlements(AccountLinks links, CancelToken token = CancelToken());
// Asks for "chat" or "image_gen" and reports the answer in the page's message, then fetches again.
QCoro::Task<> requestCapability(AccountLinks links, QString capability);

}  // namespace AccountActions
}  // namespace orvik
