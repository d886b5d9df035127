/*
 * Builds the Chinese texts around a pet's restyle request from the user's typed wishes, and turns
 * a failed model call into readable advice. decideRestyle trims the wishes, then assembles the
 * prompt from fixed clauses and the helpers' pieces, and takes the negative prompt from
 * forbiddenParts. The fixed word tables at the top steer these choices by plain substring search,
 * so editing a table changes behaviour without touching a function. The failure functions stand
 * apart from the prompt path and share no state with it.
 */
#include "generation/PetCreation.h"

#include <QJsonObject>
#include <QStringList>

#include "core/Graphemes.h"
#include "generation/BackdropPhrase.h"
#include "platform/Json.h"

namespace orvik::PetCreation {

namespace {

// Raw failure text that cannot be read as an error body is shown cut to this many characters.
constexpr qsizetype rawFailureLimit = 120;

// One step of sanitizeVisualExtra. Both pointers go through text(), so they must be
// null-terminated literals.
struct Replacement {
    const char16_t* from;
    const char16_t* to;
};

// Applied in this order, so "哆啦A梦" goes as a whole before "哆啦" can leave "A梦" behind.
constexpr Replacement replacements[] = {
    {u"哆啦A梦", u"蓝色圆滚角色"}, {u"哆啦", u"蓝色圆滚角色"},    {u"机器猫", u"蓝色圆滚角色"},
    {u"皮卡丘", u"黄色角色"},      {u"Hello Kitty", u"圆脸角色"}, {u"hellokitty", u"圆脸角色"},
    {u"米老鼠", u"圆耳角色"},      {u"小黄人", u"黄色角色"},      {u"竹蜻蜓", u"小螺旋桨头饰"},
    {u"任意门", u"小门道具"},      {u"时光机", u"小飞船道具"},
};

// A part's name is both a search subject and the literal entry written into the negative prompt.
// Triggers are compared with lower-cased wishes, so a Latin trigger must be written in lower case
// or it can never match.
struct BodyPart {
    const char16_t* part;
    std::initializer_list<const char16_t*> triggers;
};

// Parts the model likes to add to a subject; each stays forbidden unless a wish mentions it.
const BodyPart bodyParts[] = {
    {u"尾巴", {u"尾巴", u"尾", u"tail"}},
    {u"兽耳", {u"兽耳", u"猫耳", u"狐耳", u"耳朵", u"ear"}},
    {u"兽鼻兽嘴", {u"兽鼻", u"兽嘴", u"吻部", u"snout"}},
    {u"翅膀", {u"翅膀", u"羽翼", u"翼", u"wing"}},
    {u"犄角", {u"犄角", u"角", u"horn"}},
    {u"光环", {u"光环", u"光圈", u"halo"}},
};

// These follow the body parts in the negative prompt in this order, whatever the user wishes, so
// the list sent is never empty.
constexpr const char16_t* alwaysForbidden[] = {
    u"镂空",       u"挖空",     u"剪纸透底", u"负空间露背景", u"主体上出现背景绿色",
    u"第二个角色", u"动物同伴", u"多余肢体", u"断肢",         u"地面",
    u"投影",       u"暗角",     u"水印",     u"文字",
};

// Matched as substrings of a style whose spaces were removed, so an entry containing a space would
// never match. The order is irrelevant, since one hit decides.
constexpr const char16_t* preserveWords[] = {
    u"保持原样",     u"照片原样",     u"保持真实",     u"就照片不变",   u"保持真人",     u"保持图像风格原始",
    u"保持图像原始", u"保持风格原始", u"保持原始风格", u"图像风格原始", u"风格保持原样", u"不要重绘",
    u"不用重绘",     u"原样",         u"不变",         u"不要变",       u"真人",         u"原始",
};

QString text(const char16_t* chars) {
    return QString::fromUtf16(chars);
}

// Expects the outfit already trimmed: a blank-only string would otherwise be quoted as a real
// outfit instead of asking to keep the clothes in the reference picture.
QString outfitPiece(const QString& outfit) {
    if (outfit.isEmpty()) {
        return QStringLiteral(
            "用户未提服饰：**完全保持参考图中主体的穿着与遮盖程度**，禁止脱去、减少、替换或简化任何衣物；"
            "参考图若为衣着完整的人物，输出也必须衣着完整。");
    }
    return QStringLiteral("用户指定的服饰/穿着：「") + outfit +
           QStringLiteral("」。按此绘制，其余部位仍以参考图为准。");
}

// `preserve` is tested first and wins over the style text, which is then not quoted at all. With
// neither, the piece forbids adding a default style.
QString stylePiece(const QString& style, bool preserve) {
    if (preserve) {
        return QStringLiteral("用户要求尽量保持参考图原样：保留可识别外形与物种，仅做动画友好的轻微干净化。");
    }
    if (style.isEmpty()) {
        return QStringLiteral("用户未指定画风：外观完全以参考图为准，不要添加任何默认风格或物种。");
    }
    return QStringLiteral("用户指定的外观/画风要求：「") + style +
           QStringLiteral("」。仅应用用户写明的内容。");
}

}  // namespace

bool prefersFeaturePreserve(const QString& style) {
    QString compact = style.trimmed();
    if (compact.isEmpty()) {
        return false;
    }
    // Trimming only reaches the ends; this removes the ASCII space and the full-width space U+3000
    // typed between the characters. Other white space inside the text stays and still breaks a
    // match.
    compact.remove(u' ').remove(QChar(0x3000));
    for (const char16_t* word : preserveWords) {
        if (compact.contains(text(word))) {
            return true;
        }
    }
    return false;
}

QString sanitizeVisualExtra(const QString& extra) {
    QString result = extra.trimmed();
    if (result.isEmpty()) {
        return result;
    }
    // Each step works on the result of the one before. No replacement text contains a later search
    // word, so nothing is replaced twice: "哆啦A梦戴竹蜻蜓" becomes "蓝色圆滚角色戴小螺旋桨头饰".
    for (const Replacement& r : replacements) {
        result.replace(text(r.from), text(r.to), Qt::CaseInsensitive);
    }
    return result;
}

// With no wishes the result has all 6 body parts and the 14 fixed entries. The outfit "小翅膀"
// contains the trigger "翅膀", so that part drops out and 19 entries remain.
QString forbiddenParts(const QString& style, const QString& extra, const QString& outfit) {
    const QString wishes = (style + extra + outfit).toLower();
    QStringList entries;
    for (const BodyPart& bodyPart : bodyParts) {
        const bool wished =
            std::any_of(bodyPart.triggers.begin(), bodyPart.triggers.end(),
                        [&](const char16_t* trigger) { return wishes.contains(text(trigger)); });
        if (!wished) {
            entries << text(bodyPart.part);
        }
    }
    for (const char16_t* entry : alwaysForbidden) {
        entries << text(entry);
    }
    return entries.join(QStringLiteral("、"));
}

// The order of the appends is the order of the prompt. The wishes are trimmed once here, because
// the piece helpers test for emptiness without trimming.
RestyleDecision decideRestyle(const QString& style, const QString& /*personality*/, const QString& extra,
                              const QString& outfit) {
    const QString trimmedStyle = style.trimmed();
    const QString trimmedExtra = extra.trimmed();
    const QString trimmedOutfit = outfit.trimmed();
    const bool preserve = prefersFeaturePreserve(trimmedStyle);
    const QString sanitizedExtra = sanitizeVisualExtra(trimmedExtra);

    QString prompt;
    // The extra wishes lead the prompt, matching the top priority their heading claims. Without
    // any, the heading is left out too, so it never stands over nothing.
    if (!sanitizedExtra.isEmpty()) {
        prompt += QStringLiteral("【用户硬性要求·最高优先级】") + sanitizedExtra +
                  QStringLiteral("。若要求去掉手中物体/道具/背景杂物：画面中禁止再出现该物体，只保留主体。");
    }
    // The exception for clothes, shoes and fur patterns keeps the order to delete held objects
    // from stripping the subject itself.
    prompt += QStringLiteral(
        "从参考图中只提取主体，删除手持物与背景杂物（注意：主体身上的**衣物、鞋帽、佩饰、毛发花纹**"
        "属于主体本身，"
        "不是道具，一律保留）。");
    prompt += QStringLiteral(
        "【可抠性】主体边界必须清晰、与背景高对比；避免大面积接近纯黑的暗部与柔糊边缘 —— "
        "成图要抠成透明背景使用，边界糊或大片极暗会留脏边。不改画风，只要求可抠。");
    prompt += QStringLiteral("重绘为单主体角色形象：轮廓清晰、姿态中性站立、") + BackdropPhrase::current() +
              QStringLiteral("、主体居中完整入画。");
    prompt += QStringLiteral(
        "严格保持参考图主体的类别与可识别外形（人、动物、物件、幻想生物都可以）；禁止擅自换成别的主体。");
    // This clause ends in a comma and the next append finishes its sentence, so the two must stay
    // adjacent and in this order.
    prompt += QStringLiteral(
        "【身体结构】部位构成与参考图一致：该有的都有、不凭空多长；参考图是人就保持人的部位（人的脸、人的五官"
        "、"
        "人的手），");
    prompt += QStringLiteral(
        "但**头身比与体型夸张程度按用户指定的画风来**（如 Q 版三头身即按三头身画），这属于画风不属于部位。");
    prompt += QStringLiteral(
        "【实心不透底】主体每一处都必须是实心不透明、有自己的颜色，包括皮肤五官与衣物；背景色只出现在主体轮廓"
        "之外。");
    prompt += QStringLiteral("禁止注入用户未写明的画风、物种或服饰；只应用参考图与用户明确要求。");
    prompt += outfitPiece(trimmedOutfit);
    prompt += stylePiece(trimmedStyle, preserve);
    prompt += QStringLiteral(
        "避免写实摄影感与复杂光影；便于后续 idle/greet/celebrate/alert/sleep 多动作且画风一致。");
    prompt += QStringLiteral("原创形象，禁止复刻受版权保护的知名卡通/影视角色。");

    // The negative prompt reads the extra as the user wrote it: a replaced name still counts as a wish.
    return {prompt, forbiddenParts(trimmedStyle, trimmedExtra, trimmedOutfit)};
}

// Empty parts are skipped before joining, so a lone personality gets no dangling separator, and
// two blank inputs give an empty string.
QString assembleSoul(const QString& personality, const QString& extra) {
    QStringList parts;
    for (const QString& part : {personality.trimmed(), extra.trimmed()}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral("，"));
}

// Checks run from the most specific advice to the least: infringement, known codes, code with
// message, message alone, and last the shortened raw text. The first match returns, so moving a
// branch changes which advice the user sees.
QString humanizeDashScopeFailure(const QString& raw) {
    const QString cut = Graphemes::left(raw, rawFailureLimit);
    const std::optional<QJsonObject> top = json::parseObject(raw.toUtf8());
    if (!top) {
        return cut;
    }
    // A task result nests its error in "output"; each member falls back to the top level on its own.
    const QJsonObject output = json::obj(*top, QStringLiteral("output"));
    // Looked up per key, so the code may come from "output" while the message comes from the top
    // level.
    const auto member = [&](const QString& key) {
        return json::optStr(output, key).value_or(json::str(*top, key));
    };
    const QString code = member(QStringLiteral("code"));
    const QString message = member(QStringLiteral("message"));
    // Lower-cased once for the infringement search, so Latin words searched in it must be lower
    // case. The code comparisons below use the untouched `code` and stay case-sensitive.
    const QString search = (message + code).toLower();

    if (code == QLatin1String("IPInfringementSuspect") || search.contains(QLatin1String("ip infringement")) ||
        search.contains(QLatin1String("copyright")) || search.contains(QStringLiteral("知识产权"))) {
        return QStringLiteral("疑似版权/知名 IP 角色。请换自己拍的照片或原创图，并在对话里说明你的要求。");
    }
    if (code == QLatin1String("DataInspectionFailed")) {
        return QStringLiteral(
            "内容审核未通过。常见原因：知名卡通/版权图或敏感词。请换自己的图，在对话中用中性描述。");
    }
    if (code == QLatin1String("InvalidParameter")) {
        return message.isEmpty()
                   ? QStringLiteral("参数不合法。常见原因：图片边长需在 512\u20134096 像素、小于 10MB。")
                   : QStringLiteral("参数错误：") + message;
    }
    if (code == QLatin1String("Throttling.RateQuota") ||
        code == QLatin1String("Throttling.AllocationQuota") || code == QLatin1String("Throttling")) {
        return QStringLiteral("调用太频繁或额度用尽，请稍后再试。");
    }
    // A code without a message matches neither this test nor the next, so the user gets the
    // shortened raw text, which still contains the code.
    if (!code.isEmpty() && !message.isEmpty()) {
        return code + QStringLiteral("：") + message;
    }
    if (!message.isEmpty()) {
        return message;
    }
    return cut;
}

// The technical text comes last and is not shortened, so it may span several lines without
// disturbing the advice above it.
QString userFacingFailure(const QString& technical) {
    QString detail = technical.trimmed();
    if (detail.isEmpty()) {
        detail = QStringLiteral("(无详细信息)");
    }
    // The empty entry becomes a blank line that sets the text to copy apart from the advice.
    return QStringList{
        QStringLiteral("Oops，出错了，请重试。"),
        QStringLiteral("请不要：用正版卡通/版权角色图；填过激/敏感词；连着狂点生成。"),
        QStringLiteral("可以试试：在造宠对话里重新说明你的要求；换一张自己的图；等 1 分钟再生成。"),
        QStringLiteral("若多次失败，把下面「原始信息」截图发给我们。"),
        QString(),
        QStringLiteral("【原始信息 · 可原样复制】"),
        detail,
    }
        .join(u'\n');
}

}  // namespace orvik::PetCreation
