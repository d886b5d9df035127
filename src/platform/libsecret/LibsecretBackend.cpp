/*
 * Keeps secrets as libsecret items keyed by a service and an account string, using blocking calls.
 * Each operation converts its strings to UTF-8, makes the call with a null GError and passes that
 * error to noteOutcome, which frees it and decides whether to log. A lookup folds a failure and a
 * missing item into the same empty answer, while storing and clearing return the message to the
 * caller. The last logged message is shared by the three operations under a mutex.
 */
#include "platform/libsecret/LibsecretBackend.h"

#include <QtGlobal>

// glib's headers use `signals` as an identifier; keep Qt's macro out of their way.
#undef signals
#include <libsecret/secret.h>

namespace orvik {

namespace {

// With SECRET_SCHEMA_NONE the schema's name takes part in matching, so renaming it would hide
// items stored before. The attribute names must equal those passed to the calls below.
const SecretSchema* schema() {
    static const SecretSchema s = {"ai.orviklabs.orvik.GenericPassword",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

}  // namespace

// Repeats are told by message text alone, whatever `what` says: a store that fails with the words
// of an earlier lookup is returned but not logged again.
std::optional<QString> LibsecretBackend::noteOutcome(const char* what, GError* error) {
    QMutexLocker lock(&mutex_);
    if (!error) {
        reported_.clear();
        return std::nullopt;
    }
    // The service's own message, which names what is wrong, never the value.
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    if (message != reported_) {
        reported_ = message;
        qWarning("[KEYCHAIN] %s failed: %s", what, qUtf8Printable(message));
    }
    return message;
}

std::optional<QString> LibsecretBackend::read(const QString& service, const QString& account) {
    GError* error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                               a.constData(), nullptr);
    // A missing item gives null without an error, so it counts as a working call and clears
    // reported_.
    noteOutcome("lookup", error);
    if (!value) {
        return std::nullopt;
    }
    QString out = QString::fromUtf8(value);
    secret_password_free(value);
    return out;
}

Result<void> LibsecretBackend::save(const QString& service, const QString& account, const QString& value) {
    GError* error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    const QByteArray v = value.toUtf8();
    // Only for display, since items are found by their attributes: service "mail" and account
    // "ann" give "mail (ann)".
    const QByteArray label = service.toUtf8() + " (" + a + ")";
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   v.constData(), nullptr, &error, "service", s.constData(),
                                                   "account", a.constData(), nullptr);
    if (const auto failure = noteOutcome("store", error)) {
        return Error{ErrorSource::keychain, 0, *failure};
    }
    if (!ok) {
        return Error{ErrorSource::keychain, 0, QStringLiteral("the secret service did not store the item")};
    }
    return {};
}

Result<void> LibsecretBackend::remove(const QString& service, const QString& account) {
    GError* error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    // The returned flag only tells whether something was removed, so clearing an absent item
    // succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(),
                               nullptr);
    if (const auto failure = noteOutcome("clear", error)) {
        return Error{ErrorSource::keychain, 0, *failure};
    }
    return {};
}

}  // namespace orvik
