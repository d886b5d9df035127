#pragma once

#include <QPointer>

#include "core/CancelToken.h"
#include "settings/AccountActions.h"
#include "settings/SettingsForm.h"

class QPushButton;

namespace orvik {

class AuthSession;
class CloudConfig;
class FormSection;
class PetStore;
class SettingsViewState;
class ToneLabel;

// The account page: whether the user is signed in, signing in and out, the two capabilities an administrator
// grants with their requests, and the announcements of the remote configuration. What must outlive a switch
// to another section lives in the window's shared view state. Each time the page comes on screen while the
// user is signed in, it fetches the capabilities; leaving the page stops that fetch from writing.
class AccountForm : public SettingsForm {
    Q_OBJECT
public:
    // `cloudConfig` is the remote configuration in force; none counts as none fetched yet.
    AccountForm(PetStore& store, AuthSession& auth, SettingsViewState& state,
                const CloudConfig* cloudConfig = nullptr, QWidget* parent = nullptr);
    ~AccountForm() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildAccountSection();
    void buildAccessSection();
    void buildNotices();
    // Re-reads the account and the view state into every row.
    void refresh();
    void pressSignButton();

    AccountLinks links_;
    CancelToken onShow_;

    ToneLabel* status_ = nullptr;
    QWidget* userRow_ = nullptr;
    ToneLabel* user_ = nullptr;
    QWidget* emailRow_ = nullptr;
    ToneLabel* email_ = nullptr;
    ToneLabel* error_ = nullptr;
    QPushButton* signButton_ = nullptr;
    QPushButton* cancelSignIn_ = nullptr;

    ToneLabel* access_ = nullptr;
    ToneLabel* chat_ = nullptr;
    ToneLabel* image_ = nullptr;
    ToneLabel* message_ = nullptr;
    QPushButton* requestChat_ = nullptr;
    QPushButton* requestImage_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
};

}  // namespace orvik
