/*
 * Finds out whether a chat message asks the pet to change its manner, and which profile fields
 * that touches. ask() first runs the local word test, then sends the message with a summary of the
 * current profile to the model, unpacks the JSON text inside the JSON answer and turns it into a
 * Patch. Each stage can end the call, either with no patch for an ordinary message or with an
 * error. detect() wraps ask() and drops the difference between the two.
 */
#include "companion/PersonalizationBrain.h"

#include <QJsonArray>
#include <QStringList>
#include <chrono>

#include "companion/DashScopeCall.h"
#include "core/Diagnostics.h"
#include "platform/Json.h"

using namespace std::chrono_literals;

namespace orvik::PersonalizationBrain {

namespace {

// A patch is a few short texts; anything near this size is not one.
constexpr qint64 kMaxAnswerBytes = 256 * 1024;
constexpr auto kTimeout = 15s;

// A match only decides whether the model is asked, so a broad word such as "改成" in a message about
// code costs a request, not a wrong change. A request phrased without any of these words never
// reaches the model.
const QStringList& triggerWords() {
    static const QStringList words{
        "以后",     "记住",   "叫我",   "称呼", "自称", "语气",   "性格",   "人设",   "脾气",
        "口吻",     "毒舌",   "温柔",   "高冷", "活泼", "傲娇",   "正经",   "可爱",   "凶",
        "别再",     "别老",   "少打扰", "少说", "多说", "话少点", "话多点", "安静点", "热情点",
        "你是我的", "当我的", "做我的", "关系", "改成", "换个",   "变得",   "扮",
    };
    return words;
}

// Must go on ending with the label for the current settings, because ask() appends
// currentSummary() directly to it. The field names in the text have to match the keys that
// Patch::fromJson() reads; a renamed one would be ignored without an error.
const QString& systemPromptHead() {
    static const QString text = QStringLiteral(
        "你是宠物个性化设置解析器。判断用户这句话是否在要求修改“宠物”的人设/行为。\n"
        "可改字段：tone(语气)、userTitle(怎么称呼用户)、selfName(宠物自称)、relationship(你俩关系)、"
        "proactivity(主动性,如“安静少打扰”/“话多活泼”)、addNote(其他人设要求,用一句完整中文描述)。\n"
        "是 → 输出 JSON，只含被修改的字段，并附 confirm(用宠物的口吻说的一句确认)。\n"
        "否(只是普通聊天/提问) → 输出 {} 。\n"
        "只输出 JSON，不要多余文字。\n"
        "当前已有设定: ");
    return text;
}

using Asked = Result<std::optional<Patch>>;

// A failed call that leaves no trace on standard error.
Asked quietFailure(const QString& why) {
    return Error(ErrorSource::service, 0, why);
}

// For failures worth a log line; it returns the same error as quietFailure(), so the caller cannot
// tell the two apart by type.
Asked failed(const QString& why) {
    Diagnostics::line("PERSONALIZE", QStringLiteral("failed: ") + why);
    return quietFailure(why);
}

}  // namespace

// An empty text counts as no change, so an answer like {"tone": ""} does not pass for a request to
// clear the tone.
bool Patch::hasChange() const {
    for (const auto* field : {&tone, &userTitle, &selfName, &relationship, &proactivity, &addNote}) {
        if (*field && !(*field)->isEmpty()) {
            return true;
        }
    }
    return false;
}

Result<Patch> Patch::fromJson(const QJsonObject& o) {
    Patch patch;
    const std::pair<const char*, std::optional<QString>*> fields[] = {
        {"tone", &patch.tone},
        {"userTitle", &patch.userTitle},
        {"selfName", &patch.selfName},
        {"relationship", &patch.relationship},
        {"proactivity", &patch.proactivity},
        {"addNote", &patch.addNote},
        {"confirm", &patch.confirm},
    };
    // Keys outside the table are ignored, but one listed key of the wrong type discards the whole
    // patch, including fields already read.
    for (const auto& [key, field] : fields) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) {
            *field = v.toString();
        } else if (!v.isUndefined() && !v.isNull()) {
            return Error{ErrorSource::decoding, 0, QStringLiteral("\"%1\" is not a text").arg(key)};
        }
    }
    return patch;
}

bool looksLikeRequest(const QString& message) {
    for (const QString& word : triggerWords()) {
        if (message.contains(word)) {
            return true;
        }
    }
    return false;
}

QString currentSummary(const PetProfile& profile) {
    QStringList parts;
    const std::pair<const char*, const QString*> fields[] = {
        {"语气=", &profile.tone},         {"称呼用户=", &profile.userTitle}, {"自称=", &profile.selfName},
        {"关系=", &profile.relationship}, {"主动性=", &profile.proactivity},
    };
    for (const auto& [label, value] : fields) {
        if (!value->isEmpty()) {
            parts << QString::fromUtf8(label) + *value;
        }
    }
    return parts.isEmpty() ? QStringLiteral("（暂无）") : parts.join(QStringLiteral("，"));
}

QCoro::Task<Result<std::optional<Patch>>> ask(HttpClient& http, QString message, PetProfile current,
                                              QString key) {
    // Ordinary messages end here, before any network traffic. An empty optional inside a
    // successful result means "no change asked", as opposed to an error.
    if (!looksLikeRequest(message)) {
        co_return std::optional<Patch>();
    }
    const QJsonObject body{
        {"model", "qwen-turbo"},
        {"response_format", QJsonObject{{"type", "json_object"}}},
        {"messages", QJsonArray{QJsonObject{{"role", "system"},
                                            {"content", systemPromptHead() + currentSummary(current)}},
                                QJsonObject{{"role", "user"}, {"content", message}}}},
    };
    const HttpResponse res = co_await DashScopeCall::post(
        http, QStringLiteral("/compatible-mode/v1/chat/completions"), key, body, kTimeout, kMaxAnswerBytes);
    // Has to come before the general transport test below, which would otherwise log this case on
    // each message that holds a trigger word.
    if (res.error == NetError::badAddress) {
        // DashScope's address is a setting: nothing to tell about a message.
        co_return quietFailure(res.errorText);
    }
    if (res.error != NetError::none) {
        co_return failed(res.errorText.isEmpty() ? QStringLiteral("no answer") : res.errorText);
    }
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(res.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        co_return failed(QStringLiteral("the answer is not JSON: ") + parseError.errorString());
    }
    // An error answer of the service has no choices: nothing to tell a chat turn about.
    const QJsonArray choices = answer.object().value(QStringLiteral("choices")).toArray();
    // No step here needs its own check: at(0) of an empty array is undefined, toObject() turns
    // that into an empty object, and the missing content is caught by the single isString() test.
    const QJsonObject reply = choices.at(0).toObject().value(QStringLiteral("message")).toObject();
    const QJsonValue content = reply.value(QStringLiteral("content"));
    if (!content.isString()) {
        co_return quietFailure(QStringLiteral("the service answered without a reply: ") +
                               QString::fromUtf8(res.body.left(300)));
    }
    // The model's reply is a string that itself holds JSON, hence a second parse. The error
    // variable can be reused because fromJson() sets it again.
    const QJsonDocument patchDocument = QJsonDocument::fromJson(content.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !patchDocument.isObject()) {
        co_return failed(QStringLiteral("the model's answer is not a JSON object"));
    }
    Result<Patch> patch = Patch::fromJson(patchDocument.object());
    if (!patch) {
        co_return failed(patch.error().message);
    }
    // This is how the model's "{}" for plain chat ends up as no patch. An answer with nothing but
    // confirm takes the same way out.
    if (!patch->hasChange()) {
        co_return std::optional<Patch>();
    }
    co_return std::optional<Patch>(std::move(*patch));
}

// The texts and the profile are taken by value because the coroutine is suspended while the
// request runs, and references to a caller's temporaries could dangle by then. The client is a
// reference and must outlive the task.
QCoro::Task<std::optional<Patch>> detect(HttpClient& http, QString message, PetProfile current, QString key) {
    const Asked asked = co_await ask(http, std::move(message), std::move(current), std::move(key));
    co_return asked ? *asked : std::nullopt;
}

}  // namespace orvik::PersonalizationBrain
