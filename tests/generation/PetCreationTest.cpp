/*
 * Checks the text PetCreation builds for turning a reference image into a pet: the prompt, the
 * negative prompt, and the sentences shown when a request fails. Style, personality, extra and
 * outfit wishes go in; a blank one leaves the no-wish wording, while a filled one can replace a
 * piece of the prompt, lead it, or lift a ban from the negative list. Expectations are literal
 * Chinese text, so rewording a policy sentence means changing it here too. Tests that read a full
 * prompt first create a Backdrop, because its phrase becomes part of the prompt.
 */
#include "generation/PetCreation.h"

#include <gtest/gtest.h>

#include "Backdrop.h"
#include "core/Graphemes.h"
#include "generation/BackdropPhrase.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// The restyle prompt without any wish, black backdrop, written out in full so that a changed word fails.
const QString noWishPrompt = QStringLiteral(
    "从参考图中只提取主体，删除手持物与背景杂物（注意：主体身上的**衣物、鞋帽、佩饰、毛发花纹**"
    "属于主体本身，不是道具，"
    "一律保留）。"
    "【可抠性】主体边界必须清晰、与背景高对比；避免大面积接近纯黑的暗部与柔糊边缘 —— 成图要抠成透明背景使用，"
    "边界糊或大片极暗会留脏边。不改画风，只要求可抠。"
    "重绘为单主体角色形象：轮廓清晰、姿态中性站立、纯黑背景（#"
    "000000），背景干净无渐变无杂物，无地面无投影无光晕"
    "无暗角、主体居中完整入画。"
    "严格保持参考图主体的类别与可识别外形（人、动物、物件、幻想生物都可以）；禁止擅自换成别的主体。"
    "【身体结构】部位构成与参考图一致：该有的都有、不凭空多长；参考图是人就保持人的部位（人的脸、人的五官、人"
    "的手），"
    "但**头身比与体型夸张程度按用户指定的画风来**（如 Q 版三头身即按三头身画），这属于画风不属于部位。"
    "【实心不透底】主体每一处都必须是实心不透明、有自己的颜色，包括皮肤五官与衣物；背景色只出现在主体轮廓之外"
    "。"
    "禁止注入用户未写明的画风、物种或服饰；只应用参考图与用户明确要求。"
    "用户未提服饰：**完全保持参考图中主体的穿着与遮盖程度**"
    "，禁止脱去、减少、替换或简化任何衣物；参考图若为衣着完整"
    "的人物，输出也必须衣着完整。"
    "用户未指定画风：外观完全以参考图为准，不要添加任何默认风格或物种。"
    "避免写实摄影感与复杂光影；便于后续 idle/greet/celebrate/alert/sleep 多动作且画风一致。"
    "原创形象，禁止复刻受版权保护的知名卡通/影视角色。");

// Fourteen terms that stay whatever the wishes in these tests say; the one about background green
// is expected with the black backdrop too. The text starts without a separator, so whatever is put
// before it must end in one.
const QString fixedNegatives = QStringLiteral(
    "镂空、挖空、剪纸透底、负空间露背景、主体上出现背景绿色、第二个角色、动物同伴、多余肢体、断肢、地面、投影"
    "、暗角、"
    "水印、文字");
// The six body-part terms come first, each with its own trailing 、, so an expectation can leave
// one out and still be a well-formed list.
const QString allNegatives = QStringLiteral("尾巴、兽耳、兽鼻兽嘴、翅膀、犄角、光环、") + fixedNegatives;

}  // namespace

TEST(PetCreation, NoWishesGiveTheFullPolicy) {
    {
        // The block ends this Backdrop's lifetime before the green one is created, so the two
        // never overlap.
        Backdrop backdrop("black");
        // Space, empty, newline and tab must each count as no wish, or a stray character from an
        // input box would switch a policy sentence.
        const RestyleDecision d = PetCreation::decideRestyle(" ", "", "\n", "\t");
        EXPECT_EQ(d.prompt, noWishPrompt);
        EXPECT_EQ(Graphemes::count(d.prompt), 643);
        EXPECT_EQ(d.negativePrompt, allNegatives);
        // 6 body parts + 14 fixed terms = 20; a missing or doubled separator would change the
        // count.
        EXPECT_EQ(d.negativePrompt.split(QStringLiteral("、")).size(), 20);
    }
    Backdrop backdrop("green");
    const RestyleDecision d = PetCreation::decideRestyle("", "", "", "");
    // 661 - 643 = 18: with the other sentences unchanged, the green phrase is 18 graphemes longer
    // than the black one.
    EXPECT_EQ(Graphemes::count(d.prompt), 661);
    // The neighbouring words are included to pin where the phrase sits, not just that it occurs.
    EXPECT_TRUE(d.prompt.contains(QStringLiteral("姿态中性站立、") + BackdropPhrase::green() +
                                  QStringLiteral("、主体居中完整入画。")));
}

// Spaces are dropped before the search, so " 保持 原样 " is read as 保持原样. The wish is found inside a
// longer style text as well, while a blank style or a plain style description is not a wish to
// preserve.
TEST(PetCreation, PreserveWishIgnoresSpacesInsideTheWords) {
    const struct {
        QString style;
        bool preserve;
    } cases[] = {
        {QStringLiteral(" 保持 原样 "), true},
        {QStringLiteral("\u3000保持\u3000原\u3000样\u3000"), true},
        {QStringLiteral("Q版三头身，保持原样"), true},
        {QStringLiteral("就是真人"), true},
        {QStringLiteral("原\t样"), false},  // only ASCII and ideographic spaces go
        {QStringLiteral("Q版三头身"), false},
        {QStringLiteral("  "), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetCreation::prefersFeaturePreserve(c.style), c.preserve) << c.style.toStdString();
    }
}

// The outfit sentence comes directly before the style sentence, which comes directly before the
// fixed closing part. Searching for the three joined together checks both wording and order.
// Wishes are trimmed before being quoted, so " 水彩 " appears as 「水彩」.
TEST(PetCreation, StyleAndOutfitPieces) {
    Backdrop backdrop("black");
    const QString preserved =
        QStringLiteral("用户要求尽量保持参考图原样：保留可识别外形与物种，仅做动画友好的轻微干净化。");
    const struct {
        QString style;
        QString outfit;
        QString stylePiece;
        QString outfitPiece;
    } cases[] = {
        // The keep-as-is wish wins over the style, which is then not quoted.
        {QStringLiteral("Q版三头身，保持原样"), "", preserved, ""},
        {QStringLiteral(" 水彩 "), QStringLiteral(" 红色围巾 "),
         QStringLiteral("用户指定的外观/画风要求：「水彩」。仅应用用户写明的内容。"),
         QStringLiteral("用户指定的服饰/穿着：「红色围巾」。按此绘制，其余部位仍以参考图为准。")},
    };
    // The first case has an empty outfit piece, so it pins only the style sentence and what
    // follows it.
    for (const auto& c : cases) {
        const QString prompt = PetCreation::decideRestyle(c.style, "", "", c.outfit).prompt;
        EXPECT_TRUE(prompt.contains(c.outfitPiece + c.stylePiece + QStringLiteral("避免写实摄影感")))
            << prompt.toStdString();
    }
    // The policy text has its own example, "Q 版三头身", written with a space. The search string has
    // none, so it can only match a quoted wish; adding the space here would make the check fail.
    EXPECT_FALSE(PetCreation::decideRestyle(QStringLiteral("Q版三头身，保持原样"), "", "", "")
                     .prompt.contains(QStringLiteral("Q版三头身")));
}

// Latin letters match in either case, and the result is trimmed while inner spaces stay. Longer
// names must be replaced before shorter ones they contain: in the second case, replacing the
// two-character form first would leave "a梦" behind.
TEST(PetCreation, ExtraWishesLeadAndNamesOfOthersCharactersAreReplaced) {
    const struct {
        QString extra;
        QString sanitized;
    } cases[] = {
        {QStringLiteral("带着哆啦A梦"), QStringLiteral("带着蓝色圆滚角色")},
        {QStringLiteral("哆啦a梦和哆啦"), QStringLiteral("蓝色圆滚角色和蓝色圆滚角色")},
        {QStringLiteral(" HELLO KITTY "), QStringLiteral("圆脸角色")},
        {QStringLiteral("HelloKitty骑着机器猫"), QStringLiteral("圆脸角色骑着蓝色圆滚角色")},
        {QStringLiteral("皮卡丘、米老鼠、小黄人"), QStringLiteral("黄色角色、圆耳角色、黄色角色")},
        {QStringLiteral("竹蜻蜓 任意门 时光机"), QStringLiteral("小螺旋桨头饰 小门道具 小飞船道具")},
        {QStringLiteral(" \n "), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetCreation::sanitizeVisualExtra(c.extra), c.sanitized);
    }

    Backdrop backdrop("black");
    // The wish goes in front of an otherwise unchanged prompt, already sanitized, so the original
    // name must not reach the prompt. The sentence about removing objects belongs to this lead and
    // disappears with it when the wish is blank.
    EXPECT_EQ(PetCreation::decideRestyle("", "", QStringLiteral("带着哆啦A梦"), "").prompt,
              QStringLiteral("【用户硬性要求·最高优先级】带着蓝色圆滚角色。若要求去掉手中物体/道具/背景杂物："
                             "画面中禁止再出现该物体，只保留主体。") +
                  noWishPrompt);
    EXPECT_EQ(PetCreation::decideRestyle("", "", "  ", "").prompt, noWishPrompt);
}

// A ban is lifted when any of the three texts contains a matching fragment, in either letter case.
// Fragments need not be whole words: 二次元角色 contains 角 and drops 犄角, and "wear" contains "ear" and
// drops 兽耳. The 猫耳 case spreads its parts over style, extra and outfit to show that each text is
// searched.
TEST(PetCreation, WishesThatNameABodyPartAllowIt) {
    const struct {
        QString style, extra, outfit;
        QString negative;
    } cases[] = {
        {QStringLiteral("二次元角色"), "", "", QStringLiteral("尾巴、兽耳、兽鼻兽嘴、翅膀、光环、")},
        {"", "", QStringLiteral("wear a hat"), QStringLiteral("尾巴、兽鼻兽嘴、翅膀、犄角、光环、")},
        {"", QStringLiteral("要一条尾巴"), "", QStringLiteral("兽耳、兽鼻兽嘴、翅膀、犄角、光环、")},
        {"Long TAIL, WINGS", "", "", QStringLiteral("兽耳、兽鼻兽嘴、犄角、光环、")},
        {QStringLiteral("猫耳"), QStringLiteral("吻部"), QStringLiteral("光圈"),
         QStringLiteral("尾巴、翅膀、犄角、")},
        // The replacement table never reaches the negative prompt.
        {"", QStringLiteral("哆啦A梦"), "", QStringLiteral("尾巴、兽耳、兽鼻兽嘴、翅膀、犄角、光环、")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetCreation::forbiddenParts(c.style, c.extra, c.outfit), c.negative + fixedNegatives);
    }
    Backdrop backdrop("black");
    // Mind the argument order: decideRestyle takes personality second and extra third, while
    // forbiddenParts has no personality and takes extra second.
    EXPECT_EQ(PetCreation::decideRestyle(" 水彩", "", QStringLiteral("要一条尾巴 "), "").negativePrompt,
              QStringLiteral("兽耳、兽鼻兽嘴、翅膀、犄角、光环、") + fixedNegatives);
}

// The personality mentions a tail on purpose: if that text were searched like the other wishes,
// the tail ban would be lifted and the two decisions would differ.
TEST(PetCreation, PersonalityDoesNotSteerThePicture) {
    Backdrop backdrop("black");
    EXPECT_EQ(PetCreation::decideRestyle(QStringLiteral("水彩"), QStringLiteral("有尾巴的暴躁性格"), "", ""),
              PetCreation::decideRestyle(QStringLiteral("水彩"), "", "", ""));
}

TEST(PetCreation, TheServerPhraseReplacesTheBuiltInBackdrop) {
    // The given phrase must win even though "black" is also passed; the last check makes sure the
    // built-in phrase is not added beside it.
    Backdrop backdrop("black", QStringLiteral("纯蓝背景"));
    const QString prompt = PetCreation::decideRestyle("", "", "", "").prompt;
    EXPECT_TRUE(prompt.contains(QStringLiteral("姿态中性站立、纯蓝背景、主体居中完整入画。")));
    EXPECT_FALSE(prompt.contains(BackdropPhrase::black()));
}

// Each part is trimmed first, and the full-width comma appears only when both parts have text, so
// a single part never gets a dangling separator.
TEST(PetCreation, AssembleSoulJoinsWhatIsNotBlank) {
    const struct {
        QString personality, extra, soul;
    } cases[] = {
        {QStringLiteral(" 温柔 "), "", QStringLiteral("温柔")},
        {QStringLiteral(" 温柔 "), QStringLiteral("怕黑\n"), QStringLiteral("温柔，怕黑")},
        {"  ", QStringLiteral("怕黑"), QStringLiteral("怕黑")},
        {"", " ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetCreation::assembleSoul(c.personality, c.extra), c.soul);
    }
}

TEST(PetCreation, DashScopeFailuresBecomeOneSentence) {
    const QString ip =
        QStringLiteral("疑似版权/知名 IP 角色。请换自己拍的照片或原创图，并在对话里说明你的要求。");
    const QString review = QStringLiteral(
        "内容审核未通过。常见原因：知名卡通/版权图或敏感词。请换自己的图，在对话中用中性描述。");
    const QString throttled = QStringLiteral("调用太频繁或额度用尽，请稍后再试。");
    // An e plus a combining accent is one visible character in two UTF-16 units, so this is 600
    // units long. A limit of 120 counted in units would keep only 60 characters and fail the last
    // case.
    const QString longText = QStringLiteral("e\u0301").repeated(300);
    const struct {
        QString raw;
        QString text;
    } cases[] = {
        {R"({"code":"Throttling.RateQuota","message":"x"})", throttled},
        {R"({"code":"Throttling.AllocationQuota"})", throttled},
        {R"({"code":"Throttling"})", throttled},
        // Code tests are case-sensitive: lower case falls through.
        {R"({"code":"throttling","message":"slow down"})", QStringLiteral("throttling：slow down")},
        {R"({"code":"throttling"})", R"({"code":"throttling"})"},
        // "output" is read before the top level, each member on its own.
        {R"({"code":"Other","output":{"code":"DataInspectionFailed"}})", review},
        {R"({"code":"AbcCode","output":{"message":"details"}})", QStringLiteral("AbcCode：details")},
        {R"({"code":"Throttling","output":"DataInspectionFailed"})", throttled},
        {R"({"code":"Throttling","output":[1]})", throttled},
        {R"({"code":7,"message":"only the message"})", "only the message"},
        {R"({"code":"InvalidParameter","message":"url error"})", QStringLiteral("参数错误：url error")},
        {R"({"code":"InvalidParameter"})",
         QStringLiteral("参数不合法。常见原因：图片边长需在 512–4096 像素、小于 10MB。")},
        {R"({"code":"X","message":"Blocked for COPYRIGHT reasons"})", ip},
        {R"({"code":"IPInfringementSuspect"})", ip},
        {R"({"message":"IP Infringement"})", ip},
        {QStringLiteral(R"({"message":"涉及知识产权"})"), ip},
        {R"({"code":"AbcCode","message":"details"})", QStringLiteral("AbcCode：details")},
        {R"({"code":"AbcCode"})", R"({"code":"AbcCode"})"},
        {QStringLiteral("网关错误 502"), QStringLiteral("网关错误 502")},
        {"[1,2]", "[1,2]"},
        {longText, longText.left(240)},  // 120 characters of two code units each
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetCreation::humanizeDashScopeFailure(c.raw), c.text) << c.raw.toStdString();
    }
}

// The advice is constant and the technical text comes last, trimmed. Blank input gets a
// placeholder, so the section under the heading is never empty.
TEST(PetCreation, UserFacingFailureEndsWithTheTechnicalText) {
    const QString advice = QStringLiteral(
        "Oops，出错了，请重试。\n"
        "请不要：用正版卡通/版权角色图；填过激/敏感词；连着狂点生成。\n"
        "可以试试：在造宠对话里重新说明你的要求；换一张自己的图；等 1 分钟再生成。\n"
        "若多次失败，把下面「原始信息」截图发给我们。\n"
        "\n"
        "【原始信息 · 可原样复制】\n");
    EXPECT_EQ(PetCreation::userFacingFailure(" \n\t "), advice + QStringLiteral("(无详细信息)"));
    EXPECT_EQ(PetCreation::userFacingFailure(QStringLiteral("  网络超时\n")),
              advice + QStringLiteral("网络超时"));
}
