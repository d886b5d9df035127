/*
 * Wraps the shared secret backend with one rule for values: they are trimmed, and a blank one
 * counts as none. Each call goes to the backend, as nothing is cached.
 */
#include "core/KeychainSecret.h"

#include <QtConcurrent>

#include "platform/SecretBackend.h"

namespace orvik::KeychainSecret {

std::optional<QString> read(const QString& service, const QString& account) {
    const auto value = SecretBackend::shared().read(service, account);
    if (!value) {
        return std::nullopt;
    }
    QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(std::move(trimmed));
}

QFuture<std::optional<QString>> readInBackground(const QString& service, const QString& account) {
    // The names are captured by copy because the task may run after the caller's strings are gone.
    return QtConcurrent::run(&SecretBackend::callThread(),
                             [service, account] { return read(service, account); });
}

bool save(const QString& value, const QString& service, const QString& account) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    // The backend replaces the item in one step, so a refused save leaves the earlier value in place.
    return SecretBackend::shared().save(service, account, trimmed).has_value();
}

bool has(const QString& service, const QString& account) {
    // Fetches the whole value, so this costs as much as read() and can wait on the store in the
    // same way.
    return read(service, account).has_value();
}

bool remove(const QString& service, const QString& account) {
    return SecretBackend::shared().remove(service, account).has_value();
}

}  // namespace orvik::KeychainSecret
