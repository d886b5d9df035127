/*
 * Turns the error that ended a job into one GenFailure: a class, a report code, a text for the
 * user and a resumable flag. classify() is the entry for errors: it hands back a failure that was
 * classified earlier, then sorts cancellations, generator errors and restyle errors by their type.
 * What remains is reduced to a text, which classifyRaw() compares with an ordered keyword table.
 * Generator and restyle errors that carry the service's own words end up at the same table, so a
 * change to a keyword or to the order affects them as well.
 */
#include "jobs/GenFailureClassifier.h"

#include <QStringList>

#include "core/Graphemes.h"
#include "generation/GenError.h"
#include "generation/PetCreation.h"
#include "generation/PetImageMakerStyle.h"
#include "platform/HttpClient.h"

namespace orvik::GenFailureClassifier {

namespace {

using PetGenerator::GenError;
using StyleCase = PetImageMaker::StyleError::Kind;

// Notes behind a partial result are cut to this many characters.
constexpr qsizetype kPartialNotesLimit = 220;

enum class TextForm {
    fixed,      // the rule's own text
    humanized,  // the model service's failure put in words
    itself,     // the failure text as it came
    advice,     // the full advice with the failure text to copy
};

// Only the fixed form uses the rule's own text; rules of the other forms leave it empty and build
// the user's text from the failure.
struct Rule {
    GenFailureClass cls;
    const char* subcode;
    QStringList keywords;  // lower case
    TextForm form;
    QString text;
};

// Ordered: the first rule with a keyword in the text decides, however many later ones also match.
const QList<Rule>& rules() {
    // "access_denied: login required" meets both the login and the access rule and becomes auth,
    // because that row comes first. In the same way "RateQuota timeout" is a provider limit and
    // not a timeout. A new row therefore has to be placed with regard to the broader keywords
    // above and below it. The table is built on the first call and shared afterwards.
    static const QList<Rule> table{
        {GenFailureClass::cancel,
         "cancelled",
         {QStringLiteral("cancel"), QStringLiteral("已取消")},
         TextForm::fixed,
         QStringLiteral("生成已取消。已生成的部分会保留。")},
        {GenFailureClass::auth,
         "login_required",
         {QStringLiteral("login"), QStringLiteral("未登录")},
         TextForm::fixed,
         QStringLiteral("请先在设置里登录，再创建或补全宠物。")},
        {GenFailureClass::access,
         "access_denied",
         {QStringLiteral("access_denied"), QStringLiteral("entitlement"), QStringLiteral("尚未开通"),
          QStringLiteral("准入")},
         TextForm::fixed,
         QStringLiteral("造宠功能尚未开通。请到设置 → 账号 申请开通，通过后重新登录。")},
        {GenFailureClass::quota,
         "quota_exceeded",
         {QStringLiteral("quota_exceeded"), QStringLiteral("额度已用完"), QStringLiteral("配额")},
         TextForm::fixed,
         QStringLiteral("免费生成机会已用完（每人 2 次）。可联系管理员加购额度。")},
        {GenFailureClass::providerLimit,
         "provider_limit",
         {QStringLiteral("setlimitexceeded"), QStringLiteral("inference limit"),
          QStringLiteral("safe experience"), QStringLiteral("安全体验"), QStringLiteral("ratequota"),
          QStringLiteral("allocationquota")},
         TextForm::fixed,
         QStringLiteral("模型服务额度或并发已达上限（常见：火山体验模式限额）。请管理员在控制台关闭体验模式或"
                        "提高限额后，再点补全动画。")},
        {GenFailureClass::timeout,
         "timeout",
         {QStringLiteral("timeout"), QStringLiteral("超时"), QStringLiteral("timed out")},
         TextForm::fixed,
         QStringLiteral("生成超时（排队过久或网络中断）。请稍后重试；已完成的动作会保留。")},
        {GenFailureClass::network,
         "network",
         {QStringLiteral("network"), QStringLiteral("offline"), QStringLiteral("not connected"),
          QStringLiteral("nsurlerror"), QStringLiteral("socket")},
         TextForm::fixed,
         QStringLiteral("网络异常，请检查网络后重试。已生成的部分会保留。")},
        {GenFailureClass::contentPolicy,
         "content_policy",
         {QStringLiteral("ipinfringement"), QStringLiteral("datainspection"), QStringLiteral("copyright"),
          QStringLiteral("版权"), QStringLiteral("审核")},
         TextForm::humanized,
         {}},
        {GenFailureClass::mediaConfig,
         "media_not_configured",
         {QStringLiteral("image_gen_not_configured"), QStringLiteral("尚未配置造宠")},
         TextForm::fixed,
         QStringLiteral("造宠服务暂时不可用。请稍后再试。")},
        {GenFailureClass::partial,
         "partial_animations",
         {QStringLiteral("还缺"), QStringLiteral("partial")},
         TextForm::itself,
         {}},
    };
    return table;
}

// Keywords are compared with the lowered text, so one stored with a capital letter would never
// match.
bool matches(const Rule& rule, const QString& text, const QString& lower) {
    for (const QString& keyword : rule.keywords) {
        if (lower.contains(keyword)) {
            return true;
        }
    }
    // A session that ran out is worded without the English keyword.
    return rule.cls == GenFailureClass::auth && text.contains(QStringLiteral("登录")) &&
           text.contains(QStringLiteral("失效"));
}

// The text parameter is the trimmed failure text; the fixed parameter counts for the fixed form
// alone.
QString userText(TextForm form, const QString& fixed, const QString& text) {
    switch (form) {
        case TextForm::fixed:
            return fixed;
        case TextForm::humanized:
            return PetCreation::humanizeDashScopeFailure(text);
        case TextForm::itself:
            return text;
        case TextForm::advice:
            return PetCreation::userFacingFailure(PetCreation::humanizeDashScopeFailure(text));
    }
    return text;
}

// The connection failures in the platform's own English words, which the keyword rules know; the Chinese
// texts the user sees elsewhere would meet no rule.
QString connectionText(int code, const QString& fallback) {
    // The timeout sentence contains "timed out" and so meets the timeout rule; the offline
    // sentence contains "offline" and meets the network rule. Rewording either one means checking
    // it against the keywords again. A code not listed here keeps the error's own message.
    switch (NetError(code)) {
        case NetError::timedOut:
            return QStringLiteral("The request timed out.");
        case NetError::offline:
            return QStringLiteral("The Internet connection appears to be offline.");
        case NetError::connectionLost:
            return QStringLiteral("The network connection was lost.");
        case NetError::cannotConnect:
            return QStringLiteral("Could not connect to the server.");
        default:
            return fallback;
    }
}

// The text the keyword rules read for an error that is not told apart by its source.
QString description(const Error& error) {
    // The result is meant for matching, but with an unknown class it also flows into the advice
    // the user reads, through classifyRaw().
    switch (error.source) {
        case ErrorSource::chat:
            // The service's refusals have no words of their own for this; none of them may be taken for a
            // particular case (a login refusal stays unknown).
            return QStringLiteral("The operation couldn't be completed.");
        case ErrorSource::transport:
            return connectionText(error.code, error.message);
        // Code 429 keeps the service's message, as does a code of zero or below; code 5 would be
        // looked up as a connection failure.
        case ErrorSource::petService:
            // Below 100 the code is a connection failure, from 100 on an HTTP status.
            return error.code > 0 && error.code < 100 ? connectionText(error.code, error.message)
                                                      : error.message;
        default:
            return error.message;
    }
}

GenFailure made(GenFailureClass cls, const char* subcode, const QString& text, bool resumable,
                const QString& technical) {
    return GenFailure{cls, QString::fromLatin1(subcode), text, resumable, technical};
}

QString partialText(const QStringList& missing, const QString& notes) {
    QString text = QStringLiteral("已生成部分动作，还缺：") + missing.join(QStringLiteral("、")) +
                   QStringLiteral("。到「管理我的宠物」点补全动画即可，已有动作不会重跑。");
    // Trimming comes before the cut, so leading blanks do not use up the limit, and notes made of
    // blanks alone add no reason line.
    const QString trimmed = notes.trimmed();
    if (!trimmed.isEmpty()) {
        text += QStringLiteral("\n原因：") + Graphemes::left(trimmed, kPartialNotesLimit);
    }
    return text;
}

// The kind decides the class wherever it says enough. The payload goes through the keyword rules
// only for a failed submit and for a missing idle set.
GenFailure classifyGenError(const GenError& e) {
    const QString text = e.errorDescription();
    switch (e.kind) {
        case GenError::Kind::submitFailed:
            return classifyRaw(e.payload);
        case GenError::Kind::idleMissing: {
            GenFailure raw = classifyRaw(e.payload);
            // Only a provider limit is taken over from the payload, since that is what has to be
            // solved before another try can work. Any other match is dropped: a payload of
            // "timeout" still gives the unknown class with the code "idle_missing".
            if (raw.code == GenFailureClass::providerLimit) {
                return raw;
            }
            return made(GenFailureClass::unknown, "idle_missing", text, true, e.payload);
        }
        case GenError::Kind::partialAnimations:
            // The missing sets and the notes go into the user's text, while the uncut notes are
            // kept as the technical text.
            return made(GenFailureClass::partial, "partial_animations", partialText(e.missing, e.payload),
                        true, e.payload);
        case GenError::Kind::noKey:
            // The class is access, but the report says "no_key", because a subcode takes
            // precedence over the class's own code.
            return made(GenFailureClass::access, "no_key", text, true, QStringLiteral("noKey"));
        case GenError::Kind::noPack:
            // The one kind marked as not resumable here: without the role pack, the files made so
            // far are not kept for another run.
            return made(GenFailureClass::unknown, "no_pack", text, false, QStringLiteral("noPack"));
        case GenError::Kind::neutralFailed:
            return made(GenFailureClass::unknown, "neutral_failed", text, true,
                        QStringLiteral("neutralFailed"));
        case GenError::Kind::timeout:
            return made(GenFailureClass::timeout, "timeout", text, true, QStringLiteral("timeout"));
        case GenError::Kind::bakeEmpty:
            return made(GenFailureClass::unknown, "bake_empty", text, true, QStringLiteral("bakeEmpty"));
    }
    // Reached only by a kind that the switch does not list; its description is then sorted by
    // keywords.
    return classifyRaw(text);
}

GenFailure classifyStyle(const Error& error) {
    // The service's own text sits in the detail; the description only holds it humanised.
    const QString raw =
        error.detail.metaType() == QMetaType::fromType<QString>() ? error.detail.toString() : error.message;
    // The error's code holds the restyle failure's kind as a plain number, so it is cast back
    // before the cases are compared.
    switch (StyleCase(error.code)) {
        case StyleCase::submitFailed:
        case StyleCase::taskFailed:
            // The raw text is used because rewording can lose the keywords: a service code with
            // "DataInspection" in it matches the content rule, while a friendlier sentence might
            // not.
            return classifyRaw(raw);
        case StyleCase::noImage:
            // Not resumable, because the user has to choose another picture and the next run
            // starts from that one.
            return made(GenFailureClass::unknown, "no_image",
                        QStringLiteral("读不到参考图，请重新选择图片。"), false, QStringLiteral("noImage"));
        case StyleCase::downloadFailed:
            return made(GenFailureClass::network, "download_failed",
                        QStringLiteral("重绘结果下载失败，请重试。"), true, QStringLiteral("downloadFailed"));
        case StyleCase::timeout:
            // Shares its class with a generator timeout but has its own subcode, so reports can
            // tell the two apart.
            return made(GenFailureClass::timeout, "restyle_timeout",
                        QStringLiteral("重绘超时，请重试。已有进度会尽量保留。"), true,
                        QStringLiteral("timeout"));
    }
    return classifyRaw(error.message);
}

}  // namespace

// The carried failure is looked for first, so that its subcode, text and resumable flag survive;
// sorting it again by its message could change all three.
GenFailure classify(const Error& error) {
    if (auto carried = GenFailureError::from(error)) {
        return *carried;
    }
    switch (error.source) {
        case ErrorSource::cancelled:
            // Decided by the error's source and not by its wording, so a cancellation with any
            // message gets this text, which also mentions filling in the animations.
            return made(GenFailureClass::cancel, "cancelled",
                        QStringLiteral("生成已取消。已生成的部分会保留，可再点生成或补全动画。"), true,
                        QStringLiteral("CancellationError"));
        case ErrorSource::generation:
            // The detail is unpacked only when it really holds a GenError; a generation error with
            // another detail leaves the switch and is sorted by its message.
            if (error.detail.metaType() == QMetaType::fromType<GenError>()) {
                return classifyGenError(error.detail.value<GenError>());
            }
            break;
        case ErrorSource::style:
            return classifyStyle(error);
        default:
            break;
    }
    return classifyRaw(description(error));
}

// " Request Timed Out " is trimmed, lowered for the comparison and caught by the timeout rule; the
// user gets that rule's fixed text, and the technical text keeps "Request Timed Out" in its
// original case. Every result from here is resumable.
GenFailure classifyRaw(const QString& text) {
    const QString t = text.trimmed();
    const QString lower = t.toLower();
    for (const Rule& rule : rules()) {
        if (matches(rule, t, lower)) {
            return made(rule.cls, rule.subcode, userText(rule.form, rule.text, t), true, t);
        }
    }
    // An empty text also ends here, since it contains no keyword. The user then gets the advice
    // built around the failure text, under the unknown class.
    return made(GenFailureClass::unknown, "unknown", userText(TextForm::advice, {}, t), true, t);
}

}  // namespace orvik::GenFailureClassifier
