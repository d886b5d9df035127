/*
 * Gets a pet's line pack, from storage if possible, else written by a DashScope text model.
 * ensure() returns a usable stored pack at once and, when that is old, starts a background refresh
 * whose result later calls load from disk. Otherwise it sends prompt() through chat(), cuts the
 * JSON out of the reply with parse(), and saves the pack before returning it. The set of
 * refreshing ids keeps ensure() from starting a second background refresh for the same pet.
 */
#include "companion/LinePackGenerator.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <chrono>

#include "companion/DashScopeCall.h"
#include "core/DashScopeSettings.h"
#include "core/PetFolder.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Json.h"

using namespace std::chrono_literals;

namespace orvik::LinePackGenerator {

namespace {

constexpr auto kTimeout = 60s;
// Seven short lists of short lines; an answer anywhere near this size is not a pack.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

QSet<QString>& refreshingSet() {
    static QSet<QString> ids;
    return ids;
}

// The keys asked for here must match those LinePack::fromJson() requires, or every reply would be
// rejected. The number of lines per key is only a request; nothing checks it.
QString prompt(const OrvikPersona& persona) {
    return QStringLiteral("你在为一只桌面宠物写「离线兜底台词」。角色设定：") + persona.character +
           QStringLiteral(
               "\n这只宠物会在几种场景对主人说话。请**完全贴合上面这个角色的性格、口吻、肢体语言**，"
               "写简短中文台词（每句约 8–22 字，可带括号里的小动作）。\n"
               "严格只输出 JSON（不要任何解释、不要 markdown 代码块）：\n"
               R"({"done":["任务完成时的开心话×4"],"needsInput":["提醒主人来拍板×3"],)"
               R"("petted":["被点一下/抚摸时的亲昵话×4"],"digest":["每日播报的开场句×3"],)"
               R"("usage":["用量偏高时的开场语气词×3"],)"
               R"("reflect":["关心主人的反思问题×4，如今天最顺/最累的是什么、想被怎么陪伴"],)"
               R"("rest":["写代码太久时温柔劝主人歇歇的话×4，可含远眺20秒/转转手腕/起来走走等建议"]})");
}

// One text-generation call; the model's text, or none on any failure.
QCoro::Task<std::optional<QString>> chat(HttpClient& http, QString key, QString text) {
    const QJsonObject body{
        {"model", "qwen-turbo"},
        {"input", QJsonObject{{"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", text}}}}}},
        {"parameters", QJsonObject{{"result_format", "message"}}},
    };
    const HttpResponse res =
        co_await DashScopeCall::post(http, QStringLiteral("/api/v1/services/aigc/text-generation/generation"),
                                     key, body, kTimeout, kMaxAnswerBytes);
    if (res.error != NetError::none) {
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> answer = res.jsonObject();
    const auto output = answer ? json::optObj(*answer, QStringLiteral("output")) : std::nullopt;
    if (!output) {
        co_return std::nullopt;
    }
    // The text is looked for in the first choice's message; if any step of that path is missing,
    // the plain "text" field is the fallback.
    if (const auto choices = json::optArr(*output, QStringLiteral("choices"));
        choices && !choices->isEmpty()) {
        if (const auto message = json::optObj(choices->at(0).toObject(), QStringLiteral("message"))) {
            if (auto content = json::optStr(*message, QStringLiteral("content"))) {
                co_return content;
            }
        }
    }
    co_return json::optStr(*output, QStringLiteral("text"));
}

// Forcing skips the stored pack and so the branch that starts refreshes. The id is removed on
// failure as well, so a later ensure() can try again.
QCoro::Task<> refreshInBackground(HttpClient& http, OrvikPersona persona) {
    (void)co_await ensure(http, persona, true);
    refreshingSet().remove(persona.id);
}

// A pet without a readable file of its own counts as stale, so a pack loaded from the
// application's resources gets replaced by a generated one.
bool isStale(const QString& id) {
    const std::optional<QDateTime> at = LinePackStore::generatedAt(id);
    return !at || at->msecsTo(Clock::shared().now()) > kMaxAgeSeconds * 1000;
}

}  // namespace

const QSet<QString>& refreshing() {
    return refreshingSet();
}

// Keeps what lies between the first "{" and the last "}", so a reply like "Here: {...} Done" loses
// its surrounding words. A missing brace gives -1, which the check below catches.
std::optional<LinePack> parse(const QString& text) {
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    return LinePack::decode(text.mid(open, close - open + 1).toUtf8());
}

QCoro::Task<std::optional<LinePack>> ensure(HttpClient& http, OrvikPersona persona, bool force) {
    if (!isSafePathComponent(persona.id)) {
        co_return std::nullopt;
    }
    QFuture<std::optional<QString>> lookingUp = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(lookingUp);
    if (!force) {
        std::optional<LinePack> stored = LinePackStore::load(persona.id);
        if (stored && stored->isUsable()) {
            if (isStale(persona.id) && key && !refreshingSet().contains(persona.id)) {
                // Marked before the start, because the coroutine runs at once up to its first
                // wait; nothing waits between the check and this insert, so no other call can slip
                // in. `http` must outlive the refresh.
                refreshingSet().insert(persona.id);
                refreshInBackground(http, persona);  // runs on by itself; its pack lands on disk only
            }
            co_return stored;
        }
    }
    if (!key) {
        co_return std::nullopt;
    }
    const std::optional<QString> reply = co_await chat(http, *key, prompt(persona));
    if (!reply) {
        co_return std::nullopt;
    }
    std::optional<LinePack> pack = parse(*reply);
    // Checked before writing, so a bad reply never replaces the pack already on disk.
    if (!pack || !pack->isUsable()) {
        co_return std::nullopt;
    }
    // A failed write keeps the pack for this run only.
    (void)PetFolder(persona.id).write(QStringLiteral("lines.json"), pack->encode());
    co_return pack;
}

}  // namespace orvik::LinePackGenerator
