#pragma once

#include <QMutex>
#include <QString>

#include "platform/SecretBackend.h"

typedef struct _GError GError;

namespace orvik {

// The freedesktop Secret Service through libsecret (gnome-keyring, KWallet). A failing service is reported
// once in a "[KEYCHAIN]" line, not on every call: the periodic sync reads a token every 10 s. A call that
// works again ends the quiet, so the next failure is reported anew.
class LibsecretBackend final : public SecretBackend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override;
    Result<void> save(const QString& service, const QString& account, const QString& value) override;
    Result<void> remove(const QString& service, const QString& account) override;

private:
    // Takes the error (none: the call worked); the service's message when there was one.
    std::optional<QString> noteOutcome(const char* what, GError* error);

    QMutex mutex_;
    QString reported_;  // the failure last reported, until a call works
};

}  // namespace orvik
