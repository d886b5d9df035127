/*
 * Has a vision model design an action pack for a persona from its picture. design() obtains the
 * image bytes on a worker thread, designWithImage() sends them with the filled prompt through
 * chatVision(), and packFromReply() cuts the JSON out of the answer and decodes it. The reply is
 * used for the actions and rules, while identity fields are overwritten from the persona, and
 * normalized() has the last word on whether the pack is usable. Each stage reports its failure as
 * its own PackError kind.
 */
#include "generation/PetPackGeneratorDesign.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "generation/BackdropPhrase.h"
#include "generation/DashScopeTask.h"
#include "generation/PetImageMaker.h"
#include "generation/PetPackGenerator.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"

using namespace std::chrono_literals;

namespace orvik::PetPackGenerator {

namespace {

// A path only; DashScopeTask::address() turns it into the full URL for each call.
const QString kChatPath = QStringLiteral("/compatible-mode/v1/chat/completions");
constexpr double kKeyframeCanvas = 1024;
// A picture sent as it is travels inline in the request; a larger file is no picture to send.
constexpr qint64 kMaxImageFileBytes = 20 * 1024 * 1024;

// The instruction with its places marked ⟪name⟫; filled in one pass, so inserted text is never searched for
// places.
const char* const kPromptTemplate =
    R"PROMPT(你是桌面宠物的动画导演和角色设计师。请观察图片中的主体，结合用户设定，为这个具体宠物设计一套可运行的 SpriteKit 动作包。

目标产品：外表是桌面宠物，实际是在和 AI 交互；AI 会扮演这个宠物陪用户写代码、监控 Claude/Codex/国产 AI 任务、做提醒和关怀。
角色设定：
⟪character⟫

⟪style line⟫
用户问答：
⟪answers⟫

规则：
- 动作必须适配图片里的主体，不要把蓬鱼喷水、吐泡泡、蓬歌套给猫、少女或其他宠物；不要擅自改变主体物种。
- personaPrompt / generation.brief 只写性格与说话方式，不要写外貌物种鉴定（外貌以参考图为准）。
- **动作集完全由你按物种+性格设计**：**5-7 个动作**（每个动作都要单独生成一次，多一个就多等一分钟；宁可少而精），id 用英文小写下划线、label 用中文。技术锚点只有一个：必须有 id 为 idle 的常驻循环（loop:true，tags 含 "idle","loop"）。
- **每个动作必须给 `phases`**：**循环动作给 6-8 条、一次性动作给 4-6 条**逐帧姿势描述（字符串数组），把这个动作拆成明显不同的几帧。帧太少动画会一顿一顿。
  每条只写**这一帧的身体姿态**（哪只手/脚在哪、身体朝向、幅度），不要重复画风/服装/背景 —— 那些由系统统一加。
  循环动作（loop:true）最后一帧要能自然接回第一帧。
  ⚠ 这是画质的关键：以前一张图里塞 4 个姿势，模型会画出四格雷同甚至六条腿；
  现在每帧单独生成，所以必须由你说清每帧摆什么姿势。
- 强烈建议包含：一个移动循环（tags:["walk","loop"]，原地小步走/爬/游，桌面漫步用）、一个被拎起反应（tags:["carried"]，猫挣扎/蓬吐泡泡…随角色变）、一个被甩飞反应（tags:["tossed"]，眩晕转圈/炸毛…随角色变）。其余动作按角色性格自由发挥（傲娇的哼气、懒的摊平、爱监督的探头…）。
- **语义映射**：reactions 为 agent_done / agent_needs_input / agent_running / user_pet 各挑一个最贴合该角色的动作 id（庆祝语义动作 tags 加 "celebrate"，提醒语义加 "needs_input"）；loops 用你自己的动作 id（打蔫类动作 tags 加 "sleep" 或 "low_energy"）。
- **画风统一（最高优先级）**：每个 action.prompt 必须以「与参考图同一角色、同一画风、同一服装配色，只改姿势表情」开头；禁止换脸/换衣/改画风。
- **用户补充必须写入每个 prompt**（如「忽略手中物体」→ 每个动作画面都不得出现该物体）。
- **idle 必须有可见动画**：5秒内眨眼≥2次 + 清晰呼吸起伏；禁止完全静止；仍禁止挥手、转体、走动等大动作。
- 每个 action 的 prompt 要能直接交给图生视频；⟪backdrop phrase⟫；结束回到首帧姿势与造型。
- reactions 只覆盖安静守卫关心的事件：agent_done、agent_needs_input、agent_running、user_pet（不要 quota_high / rest_nudge 等已删的主动打扰事件）。
- loops：calm/happy/hype/lonely 一律 action=idle（大幅度 greet/celebrate 只做事件 oneshot，不进 mood 循环）；hungry→sleep 或 alert，sleepy/dreamy→sleep。
- autonomousActions：挑 1-2 个**温和**的 idle-break 动作 id（如打招呼类，并给它打 "light","idle-break" tags）；绝不能含庆祝/警觉类信号动作（它们只在真实事件时播）。没有合适的就给空数组。
- motion：按这个角色的**气质**定运动参数——水生/悬浮/漂浮系 style="floaty"（会上下轻漂+微摆），落地生物 style="grounded"（只呼吸）；tempo 是自主活跃度倍率：安静角色 0.8、普通 1.0、活泼角色 1.3。
- 不写具体台词，只指定 lineBucket。lineBucket 只能从这几个里选其一：done、needsInput、petted（注意是这些固定值，不是事件名；拿不准就省略该字段）。
- 严格只输出 JSON，不要 markdown，不要解释。

JSON schema:
{
  "schemaVersion": 1,
  "id": "⟪persona id⟫",
  "displayName": "⟪persona name⟫",
  "tier": ⟪tier⟫,
  "personaPrompt": "性格与说话方式（不要外貌物种长文）",
  "generation": {"source":"ai-upload","style":"⟪style⟫","brief":"性格简述","questions":[]},
  "motion": {"style":"floaty 或 grounded","breathAmplitude":0.016,"breathPeriod":3.4,"bobAmplitude":4,"swayDegrees":1.6,"tempo":1.0},
  "actions": [
    {"id":"idle","label":"待机","frameSet":"idle","loop":true,"tags":["idle","loop"],"prompt":"仅眨眼与极轻微呼吸，身体几乎不动，禁止挥手伸手，纯黑背景无边框，回到初始姿势"},
    {"id":"tail_flick","label":"甩尾哼气","frameSet":"tail_flick","loop":false,"tags":["light","idle-break"],"prompt":"（示例：动作集由你按角色自由设计）"}
  ],
  "reactions": [
    {"event":"agent_done","action":"celebrate","lineBucket":"done","notify":true,"priority":100}
  ],
  "loops": [
    {"mood":"calm","action":"idle"},
    {"mood":"happy","action":"idle"},
    {"mood":"hype","action":"idle"},
    {"mood":"hungry","action":"sleep"},
    {"mood":"sleepy","action":"sleep"},
    {"mood":"lonely","action":"idle"}
  ],
  "autonomousActions": ["greet"]
})PROMPT";

// Copies the text between places and puts in the value for each name. With the value "Mo" for
// "persona name", the text "a⟪persona name⟫b" becomes "aMob". A name missing from the map yields
// an empty string, so a place renamed in the template must be renamed in promptForPack() too. Each
// opening mark needs a closing mark after it, because the loop moves on from the closing one.
QString filled(const QString& text, const QHash<QString, QString>& values) {
    // The code points of ⟪ and ⟫, the marks used in the template; both sides must change together.
    static const QChar open(0x27EA);
    static const QChar close(0x27EB);
    QString out;
    qsizetype from = 0;
    // The next search starts at from in the source text, not in out, which is why a value
    // containing ⟪ is copied literally and not expanded.
    for (qsizetype start = text.indexOf(open); start >= 0; start = text.indexOf(open, from)) {
        const qsizetype end = text.indexOf(close, start);
        out += QStringView(text).mid(from, start - from);
        // Start and end are the positions of the two marks, so the name between them has end -
        // start - 1 characters.
        out += values.value(text.mid(start + 1, end - start - 1));
        from = end + 1;
    }
    out += QStringView(text).mid(from);
    return out;
}

}  // namespace

QString PackError::errorDescription() const {
    switch (kind) {
        case Kind::noKey:
            return QStringLiteral("未找到模型 key，无法让 AI 设计宠物动作");
        case Kind::imageUnreadable:
            return QStringLiteral("无法读取上传图片");
        case Kind::modelUnavailable:
            return QStringLiteral("AI 角色包生成服务不可用");
        case Kind::invalidManifest:
            return QStringLiteral("AI 返回的角色包格式不正确");
    }
    return {};
}

// The code is the position of the kind in its enum, so reordering the enum changes the codes. No
// detail is attached.
Error PackError::toError() const {
    return Error(ErrorSource::pack, int(kind), errorDescription());
}

// Builds the whole instruction for the model. A blank style becomes an explicit order to follow
// the reference picture, and an empty answer list becomes a sentence saying so, which leaves
// neither place blank in the text.
QString promptForPack(const OrvikPersona& persona, const QString& style, const QStringList& answers) {
    const QString trimmedStyle = style.trimmed();
    const QString styleLine =
        trimmedStyle.isEmpty() ? QStringLiteral("风格：用户未指定——严格跟随参考图，禁止擅自添加画风或物种。")
                               : QStringLiteral("风格：") + trimmedStyle;
    const QString answersText =
        answers.isEmpty() ? QStringLiteral("用户暂未补充偏好。") : answers.join(QLatin1Char('\n'));
    // The persona's id, name and tier go into the sample JSON as they are, without JSON escaping;
    // packFromReply() sets these fields again from the persona, so the result does not depend on
    // how the model echoes them.
    return filled(QString::fromUtf8(kPromptTemplate),
                  {
                      {QStringLiteral("character"), persona.character},
                      {QStringLiteral("style line"), styleLine},
                      {QStringLiteral("answers"), answersText},
                      {QStringLiteral("backdrop phrase"), BackdropPhrase::current()},
                      {QStringLiteral("persona id"), persona.id},
                      {QStringLiteral("persona name"), persona.name},
                      {QStringLiteral("tier"), QString::number(persona.tier)},
                      {QStringLiteral("style"), trimmedStyle},
                  });
}

// Makes a single attempt, and an invalid address, a failed request, a reply without choices and a
// message without text content all give none. The caller therefore cannot tell these apart, and
// designWithImage() reports them all as modelUnavailable.
QCoro::Task<std::optional<QString>> chatVision(HttpClient& http, QString key, QString imageURL,
                                               QString prompt, CancelToken cancel) {
    const QUrl url = DashScopeTask::address(kChatPath);
    if (!url.isValid()) {
        co_return std::nullopt;
    }
    // One user message holds both parts, the picture first and the instruction that speaks about
    // it second.
    const QJsonArray content{
        QJsonObject{{"type", "image_url"}, {"image_url", QJsonObject{{"url", imageURL}}}},
        QJsonObject{{"type", "text"}, {"text", prompt}},
    };
    const QJsonObject body{
        {"model", "qwen-vl-max"},
        {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", content}}}},
        {"temperature", 0.4},
    };
    const HttpResponse res = co_await http.postJson(DashScopeTask::keyed(url, key, cancel), body);
    if (res.error != NetError::none) {
        co_return std::nullopt;
    }
    const auto answer = res.jsonObject();
    // A body that is no JSON object is treated as an empty list, so the one check below covers it
    // together with a missing or empty "choices".
    const QJsonArray choices = answer ? json::arr(*answer, QStringLiteral("choices")) : QJsonArray();
    if (choices.isEmpty()) {
        co_return std::nullopt;
    }
    const auto message = json::optObj(choices.first().toObject(), QStringLiteral("message"));
    co_return message ? json::optStr(*message, QStringLiteral("content")) : std::nullopt;
}

// The lift is held by reference and used on a worker thread, so the caller must keep it alive
// until that work is done. The other inputs, apart from http, are taken by value and live in the
// coroutine frame.
QCoro::Task<Result<PetPack>> design(HttpClient& http, OrvikPersona persona, QString imagePath, QString style,
                                    QStringList answers, QString key, const SubjectLift& lift,
                                    CancelToken cancel) {
    // A named future: GCC 12 mishandles a capturing lambda made inside a co_await expression.
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run([&lift, imagePath] {
        // The prepared frame is preferred; when neutralFrame() gives none, the file's own bytes
        // are sent instead, provided readRegularFile() can deliver them within the size limit.
        // Only if both fail does design() report imageUnreadable.
        auto keyframe = PetImageMaker::neutralFrame(lift, imagePath, kKeyframeCanvas);
        return keyframe ? keyframe : readRegularFile(imagePath, kMaxImageFileBytes);
    });
    std::optional<QByteArray> image = co_await reading;
    if (!image) {
        co_return PackError{PackError::Kind::imageUnreadable}.toError();
    }
    // Nothing below this call needs the arguments, so they are moved and the image bytes are not
    // copied again.
    co_return co_await designWithImage(http, std::move(persona), std::move(*image), std::move(style),
                                       std::move(answers), std::move(key), std::move(cancel));
}

QCoro::Task<Result<PetPack>> designWithImage(HttpClient& http, OrvikPersona persona, QByteArray image,
                                             QString style, QStringList answers, QString key,
                                             CancelToken cancel) {
    // Base64 turns every 3 bytes into 4 characters, so a file at the 20 MiB limit grows to almost
    // 28 million characters in the request.
    const QString dataURL = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(image.toBase64());
    // The persona, style and answers are not moved here because packFromReply() needs them again
    // after the await.
    const auto answer =
        co_await chatVision(http, key, dataURL, promptForPack(persona, style, answers), cancel);
    // Only a missing answer ends here; an empty string is passed on and fails in packFromReply()
    // as invalidManifest.
    if (!answer) {
        co_return PackError{PackError::Kind::modelUnavailable}.toError();
    }
    co_return packFromReply(persona, *answer, style, answers);
}

// Needs no network, so a reply held as text can be turned into a pack directly. Three failures
// share invalidManifest: no braces to cut at, JSON that PetPack::decode() rejects, and a pack
// without an idle action.
Result<PetPack> packFromReply(const OrvikPersona& persona, const QString& reply, const QString& style,
                              const QStringList& answers) {
    // Cuts from the first { to the last }, which drops prose or a Markdown fence around the
    // object. In the reply 'Here: {"id":"x"} ok' first is 6 and last is 15, so mid(6, 10) takes
    // exactly the object.
    const qsizetype first = reply.indexOf(QLatin1Char('{'));
    const qsizetype last = reply.lastIndexOf(QLatin1Char('}'));
    // The second test catches a } that stands before the first {, and also a { with no } at all,
    // where last is -1.
    if (first < 0 || last < first) {
        return PackError{PackError::Kind::invalidManifest}.toError();
    }
    auto pack = PetPack::decode(reply.mid(first, last - first + 1).toUtf8());
    if (!pack) {
        return PackError{PackError::Kind::invalidManifest}.toError();
    }
    // From here the persona decides who the pack belongs to. The model's personaPrompt is replaced
    // by the trimmed character text, which also serves as the brief, and the user's style and
    // answers are recorded in generation.
    const QString brief = persona.character.trimmed();
    pack->id = persona.id;
    pack->displayName = persona.name;
    pack->tier = persona.tier;
    pack->personaPrompt = brief;
    pack->generation = PetPack::Generation{QStringLiteral("ai-upload"), style, brief, answers};
    // Has to follow the decoding, since it drops rules for unknown actions and adds the missing
    // mood loops; it gives none when no action is called idle.
    auto normal = normalized(*pack);
    if (!normal) {
        return PackError{PackError::Kind::invalidManifest}.toError();
    }
    // The expression *normal is an lvalue, so without std::move the whole pack would be copied
    // into the Result.
    return std::move(*normal);
}

}  // namespace orvik::PetPackGenerator
