#pragma once

#include <QPointer>

#include "settings/SettingsForm.h"

namespace orvik {

class AuthSession;
class PetStore;
class ToneLabel;

// The pet page: whether pet creation is open to the user, then the optional own cloud key and own chat model.
class PetForm : public SettingsForm {
    Q_OBJECT
public:
    PetForm(PetStore& store, AuthSession& auth, QWidget* parent = nullptr);

    // The "造宠" row: "已可用" once the store knows pet creation is granted or the signed-in account has
    // product access, "请先登录" while signed out, else "待开通".
    static QString creationStatus(bool productAccessGranted, bool loggedIn, bool hasProductAccess);

private:
    void refreshStatus();

    QPointer<PetStore> store_;
    QPointer<AuthSession> auth_;
    ToneLabel* status_ = nullptr;
};

}  // namespace orvik
