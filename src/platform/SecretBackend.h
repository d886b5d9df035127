#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Result.h"

class QThreadPool;

namespace orvik {

// The platform's secret store, reached synchronously. Items are generic passwords keyed by service and
// account. There is no plaintext fallback: when no store answers, a read gives none and a save fails.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
    virtual Result<void> save(const QString& service, const QString& account, const QString& value) = 0;
    // Succeeds when the item is gone afterwards (also when there was none).
    virtual Result<void> remove(const QString& service, const QString& account) = 0;

    // The process-wide backend: what the application (libsecret) or a test installed; without one, a store
    // that never answers.
    static SecretBackend& shared();
    // nullptr: none again. Waits for the calls under way on callThread(), which may still use the old one.
    static void setShared(SecretBackend* backend);
    // The one thread on which calls into the shared backend run when the main thread must not wait for them;
    // they run one at a time, in order.
    static QThreadPool& callThread();
};

// Secrets kept in memory only, for tests and for runs where the real store must not be touched.
class MemorySecretBackend final : public SecretBackend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override;
    Result<void> save(const QString& service, const QString& account, const QString& value) override;
    Result<void> remove(const QString& service, const QString& account) override;

    // While watched, every call made on the application's main thread is noted as "read|save|remove
    // service/account": a real store may hold such a call for as long as its unlock prompt stays open, with
    // the window frozen behind it. Starting a watch clears the notes and the count of calls.
    void watchMainThread(bool watch);
    QStringList mainThreadCalls() const;
    // Calls on any thread since the watch began.
    int watchedCalls() const;

    // When set, every call behaves like an unreachable store.
    void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
    // When set, saves are refused (as by a locked keyring) while reads and removals still work.
    void setRefusesSaves(bool refuses) { refusesSaves_ = refuses; }
    int count() const;

private:
    void noteThread(const char* call, const QString& service, const QString& account);

    mutable QMutex mutex_;
    QHash<QString, QString> items_;
    bool unavailable_ = false;
    bool refusesSaves_ = false;
    bool watching_ = false;
    QStringList mainThreadCalls_;
    int watchedCalls_ = 0;
};

}  // namespace orvik
