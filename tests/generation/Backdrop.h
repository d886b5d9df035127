#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "cloud/CloudConfig.h"
#include "core/SettingKeys.h"
#include "support/ScopedEnv.h"

namespace orvik::test {

// Fixes the backdrop that prompts name for the life of the object: ORVIK_PET_BACKDROP ("green", "black" or
// unset) and the bootstrap's "petBackdropPhrase" (none, or a text). Afterwards no phrase is set.
class Backdrop {
public:
    explicit Backdrop(std::optional<QByteArray> env, std::optional<QString> serverPhrase = std::nullopt)
        : env_("ORVIK_PET_BACKDROP", std::move(env)) {
        set(std::move(serverPhrase));
    }
    ~Backdrop() { set(std::nullopt); }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    // The phrase lives in the cached bootstrap, which every configuration refresh keeps current.
    static void set(std::optional<QString> serverPhrase) {
        if (serverPhrase) {
            SettingKeys::bootstrapCache.write(
                QJsonDocument(QJsonObject{{"petBackdropPhrase", *serverPhrase}}).toJson());
        } else {
            SettingKeys::bootstrapCache.remove();
        }
    }

private:
    ScopedEnv env_;
};

}  // namespace orvik::test
