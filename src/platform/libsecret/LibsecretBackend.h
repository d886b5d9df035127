#pragma once

#include "platform/SecretBackend.h"

namespace orvik {

// The freedesktop Secret Service through libsecret (gnome-keyring, KWallet).
class LibsecretBackend final : public SecretBackend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override;
    bool save(const QString& service, const QString& account, const QString& value) override;
    bool remove(const QString& service, const QString& account) override;
};

}  // namespace orvik
