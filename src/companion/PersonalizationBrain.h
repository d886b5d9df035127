#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "companion/PetProfile.h"
#include "core/Result.h"

namespace orvik {

class HttpClient;

// Turns a chat message that asks the pet to change its manner ("以后叫我老板") into profile changes: a cheap
// word test first, and only when that fires one small request to a DashScope chat model. Keeps no state.
namespace PersonalizationBrain {

// The changes a message asks for; every field may be absent.
struct Patch {
    std::optional<QString> tone{};
    std::optional<QString> userTitle{};
    std::optional<QString> selfName{};
    std::optional<QString> relationship{};
    std::optional<QString> proactivity{};
    std::optional<QString> addNote{};  // any other request, one full sentence
    std::optional<QString> confirm{};  // the pet's confirmation; never shown

    bool operator==(const Patch&) const = default;

    // At least one of the six profile fields is present and not empty; `confirm` does not count.
    bool hasChange() const;

    // Keys missing or null are absent; a key of any other type than text fails, naming the key.
    static Result<Patch> fromJson(const QJsonObject& object);
};

// Whether the message holds one of the trigger words (exact, case-sensitive substrings; nothing trimmed).
bool looksLikeRequest(const QString& message);

// The profile's five fields in one line for the model ("语气=…，称呼用户=…"), "（暂无）" when all are empty.
QString currentSummary(const PetProfile& profile);

// The patch the message asks for, given the pet's current profile and the user's DashScope key; none for an
// ordinary message and a patch without changes; an error when the call failed (no usable address, a
// transport failure, an answer that is not JSON, a service error answer without choices, a model answer that
// is not a patch). The call goes out on `http`. Transport failures, answers that are not JSON and model
// answers that are not a patch write a "[PERSONALIZE] failed: " line. Main thread; at most 15 s.
QCoro::Task<Result<std::optional<Patch>>> ask(HttpClient& http, QString message, PetProfile current,
                                              QString key);

// The same for a chat turn, where every failure means no change: none for those too.
QCoro::Task<std::optional<Patch>> detect(HttpClient& http, QString message, PetProfile current, QString key);

}  // namespace PersonalizationBrain
}  // namespace orvik
