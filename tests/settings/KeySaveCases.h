#pragma once

#include <QString>

#include "platform/SecretBackend.h"
#include "settings/TypedKey.h"

namespace orvik::test {

// A keyring that says yes to a save and keeps nothing.
class ForgetfulBackend final : public SecretBackend {
public:
    explicit ForgetfulBackend(SecretBackend& inner) : inner_(inner) {}
    std::optional<QString> read(const QString& service, const QString& account) override {
        return inner_.read(service, account);
    }
    Result<void> save(const QString&, const QString&, const QString&) override { return {}; }
    Result<void> remove(const QString& service, const QString& account) override {
        return inner_.remove(service, account);
    }

private:
    SecretBackend& inner_;
};

// The saves of a typed key that must not cost the user the key: each leaves the stored key as it was, keeps
// the typed text in its field, shows no saved mark and says why.
struct KeySaveCase {
    enum class Store { answers, refuses, unavailable, forgets };
    const char* name;
    QString typed;
    Store store;
    TypedKeySave outcome;
};

inline const KeySaveCase kUnsavedKeys[] = {
    {"keyring refuses", "sk-new", KeySaveCase::Store::refuses, TypedKeySave::refused},
    {"keyring unavailable", "sk-new", KeySaveCase::Store::unavailable, TypedKeySave::refused},
    {"keyring says yes and keeps nothing", "sk-new", KeySaveCase::Store::forgets, TypedKeySave::refused},
    {"line break inside", "sk-new\r\nX-Injected: 1", KeySaveCase::Store::answers, TypedKeySave::invalid},
    {"space inside", "sk new", KeySaveCase::Store::answers, TypedKeySave::invalid},
    {"CJK", QString::fromUtf8("sk-密钥"), KeySaveCase::Store::answers, TypedKeySave::invalid},
    {"control character", QStringLiteral("sk-\x01new"), KeySaveCase::Store::answers, TypedKeySave::invalid},
};

// Puts `memory` (the fixture's keyring) into the case's state for the save; the returned backend, when
// not null, is to be installed as the shared one for the save.
inline std::unique_ptr<SecretBackend> keyringFor(const KeySaveCase& c, MemorySecretBackend& memory) {
    memory.setRefusesSaves(c.store == KeySaveCase::Store::refuses);
    memory.setUnavailable(c.store == KeySaveCase::Store::unavailable);
    if (c.store == KeySaveCase::Store::forgets) {
        return std::make_unique<ForgetfulBackend>(memory);
    }
    return nullptr;
}

}  // namespace orvik::test
