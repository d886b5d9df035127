#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "store/Observed.h"

namespace orvik {

// What the account section remembers while its window lives, also across switches to other sections: the
// sign-in in progress, the last chat and pet-creation entitlement labels, which request is being sent and the
// last message about it. A new window starts from these initial values. Main thread only.
class SettingsViewState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool loggingIn() const { return loggingIn_; }
    const QString& chatEntitlement() const { return chatEntitlement_; }
    const QString& imageEntitlement() const { return imageEntitlement_; }
    // The capability whose request is being sent ("chat" or "image_gen"); none while none is.
    const std::optional<QString>& entBusyCap() const { return entBusyCap_; }
    const QString& entMessage() const { return entMessage_; }

    void setLoggingIn(bool v) { assignAndNotify(this, loggingIn_, v, &SettingsViewState::loggingInChanged); }
    void setChatEntitlement(const QString& v) {
        assignAndNotify(this, chatEntitlement_, v, &SettingsViewState::chatEntitlementChanged);
    }
    void setImageEntitlement(const QString& v) {
        assignAndNotify(this, imageEntitlement_, v, &SettingsViewState::imageEntitlementChanged);
    }
    void setEntBusyCap(const std::optional<QString>& v) {
        assignAndNotify(this, entBusyCap_, v, &SettingsViewState::entBusyCapChanged);
    }
    void setEntMessage(const QString& v) {
        assignAndNotify(this, entMessage_, v, &SettingsViewState::entMessageChanged);
    }

signals:
    void loggingInChanged();
    void chatEntitlementChanged();
    void imageEntitlementChanged();
    void entBusyCapChanged();
    void entMessageChanged();

private:
    bool loggingIn_ = false;
    QString chatEntitlement_ = QStringLiteral("—");
    QString imageEntitlement_ = QStringLiteral("—");
    std::optional<QString> entBusyCap_;
    QString entMessage_;
};

}  // namespace orvik
