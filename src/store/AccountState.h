/*
 * Holds the cloud-facing values that views bind to and passes each write on as a Qt signal. A
 * setter goes through assignAndNotify, which stores the value before it emits, so a slot that
 * reads back through the getter finds the new value. The two flags bootstrapped_ and cloudReady_
 * have plain setters and no signal, so code that depends on them has to ask.
 */
#pragma once

#include <QObject>
#include "core/CloudRecords.h"

#include "store/Observed.h"

namespace orvik {

// The account and the cloud as the user sees them: whether the cloud answers, the quota, product access and
// the chat and pet-creation labels. Main thread only.
class AccountState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(orvik::Quota quota READ quota WRITE setQuota NOTIFY quotaChanged)
    Q_PROPERTY(bool productAccessGranted READ productAccessGranted WRITE setProductAccessGranted NOTIFY
                   productAccessGrantedChanged)
    Q_PROPERTY(
        QString chatAccessLabel READ chatAccessLabel WRITE setChatAccessLabel NOTIFY chatAccessLabelChanged)
    Q_PROPERTY(QString imageAccessLabel READ imageAccessLabel WRITE setImageAccessLabel NOTIFY
                   imageAccessLabelChanged)

public:
    using QObject::QObject;

    bool connected() const { return connected_; }
    // The reference points at the live member, so a later setQuota changes what it shows; copy it
    // to keep the old numbers.
    const Quota& quota() const { return quota_; }
    bool productAccessGranted() const { return productAccessGranted_; }
    const QString& chatAccessLabel() const { return chatAccessLabel_; }
    const QString& imageAccessLabel() const { return imageAccessLabel_; }

    // PetStore::load calls this after each sync, so connectedChanged also fires when the state has
    // not changed. A directly connected slot must not call this setter again, or the two would
    // recurse without end.
    void setConnected(bool v) { assignAndNotify(this, connected_, v, &AccountState::connectedChanged); }
    void setQuota(const Quota& v) { assignAndNotify(this, quota_, v, &AccountState::quotaChanged); }
    void setProductAccessGranted(bool v) {
        assignAndNotify(this, productAccessGranted_, v, &AccountState::productAccessGrantedChanged);
    }
    void setChatAccessLabel(const QString& v) {
        assignAndNotify(this, chatAccessLabel_, v, &AccountState::chatAccessLabelChanged);
    }
    void setImageAccessLabel(const QString& v) {
        assignAndNotify(this, imageAccessLabel_, v, &AccountState::imageAccessLabelChanged);
    }

    // Unobserved: the first successful sync has happened; the start-up cloud work is done.
    bool bootstrapped() const { return bootstrapped_; }
    // PetStore::load sets this on the first sync that succeeds and refreshes the pet's mood along
    // with it; a later failed sync does not clear it.
    void setBootstrapped(bool done) { bootstrapped_ = done; }
    bool cloudReady() const { return cloudReady_; }
    void setCloudReady(bool ready) { cloudReady_ = ready; }

signals:
    void connectedChanged();
    void quotaChanged();
    void productAccessGrantedChanged();
    void chatAccessLabelChanged();
    void imageAccessLabelChanged();

private:
    bool connected_ = false;
    // A failed sync leaves this alone, so the last known quota stays readable while connected_ is
    // false.
    Quota quota_;
    bool productAccessGranted_ = false;
    QString chatAccessLabel_ = QStringLiteral("—");
    QString imageAccessLabel_ = QStringLiteral("—");
    bool bootstrapped_ = false;
    bool cloudReady_ = false;
};

}  // namespace orvik
