#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

class QThreadPool;

namespace orvik {

// The platform's secret store, reached synchronously. Items are generic passwords keyed by service and
// account. There is no plaintext fallback: when no store answers, a read gives none and a save fails.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
    virtual bool save(const QString& service, const QString& account, const QString& value) = 0;
    // True when the item is gone afterwards (also when there was none).
    virtual bool remove(const QString& service, const QString& account) = 0;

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
    bool save(const QString& service, const QString& account, const QString& value) override;
    bool remove(const QString& service, const QString& account) override;

    // When set, every call behaves like an unreachable store.
    void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
    // When set, saves are refused (as by a locked keyring) while reads and removals still work.
    void setRefusesSaves(bool refuses) { refusesSaves_ = refuses; }
    int count() const;

private:
    mutable QMutex mutex_;
    QHash<QString, QString> items_;
    bool unavailable_ = false;
    bool refusesSaves_ = false;
};

}  // namespace orvik
