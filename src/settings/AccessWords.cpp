/*
 * Turns statuses, stored labels and server messages into the account page's fixed wording by
 * comparing and searching text. The functions hold no state apart from a word list that
 * friendlyUserMessage builds once. The order of the tests matters throughout, because some of the
 * searched words are contained in others.
 */
#include "settings/AccessWords.h"

#include <QUrl>

#include "cloud/CloudConfig.h"

namespace orvik::AccessWords {

namespace {

bool containsAny(const QString& text, std::initializer_list<const char16_t*> words,
                 Qt::CaseSensitivity cs = Qt::CaseSensitive) {
    for (const char16_t* word : words) {
        if (text.contains(QString::fromUtf16(word), cs)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString friendlyStatus(const QString& status, bool accessOk) {
    if (accessOk) {
        return QStringLiteral("已开通");
    }
    const QString s = status.toLower();
    if (s == QLatin1String("approved")) {
        return QStringLiteral("已开通");
    }
    if (s == QLatin1String("pending")) {
        return QStringLiteral("审核中");
    }
    if (s == QLatin1String("rejected")) {
        return QStringLiteral("未通过");
    }
    if (s == QLatin1String("revoked")) {
        return QStringLiteral("已停用");
    }
    return QStringLiteral("未开通");
}

// Without access, each word friendlyStatus can return comes back as itself, so a label may pass
// through here repeatedly: 审核中 matches 审核, and 已停用 matches no test and falls through to the end.
QString friendlyCapLabel(const QString& label, bool accessOk) {
    if (accessOk) {
        return QStringLiteral("已开通");
    }
    const QString lower = label.toLower();
    if (lower.contains(QLatin1String("pending")) || containsAny(label, {u"审核", u"提交"})) {
        return QStringLiteral("审核中");
    }
    // Must precede the approved test below: 未通过 also contains 通过 and would otherwise be shown as
    // 已开通.
    if (label.contains(QStringLiteral("未通过"))) {
        return QStringLiteral("未通过");
    }
    if (lower.contains(QLatin1String("approved")) || containsAny(label, {u"已开通", u"通过"})) {
        return QStringLiteral("已开通");
    }
    if (label.isEmpty() || label == QStringLiteral("—")) {
        return QStringLiteral("—");
    }
    // Catches what is left with 未 in it: 未登录, for example, becomes 未开通.
    if (lower.contains(QLatin1String("none")) || label.contains(QStringLiteral("未"))) {
        return QStringLiteral("未开通");
    }
    return label;
}

QStringList internalWords() {
    QStringList words;
    // Without a host (a deployment with an odd issuer) the list simply starts with the fixed words: an empty
    // word would be found in every message.
    const QString host = QUrl(BootstrapAuthConfig::defaultIssuer()).host();
    if (!host.isEmpty()) {
        words << host;
    }
    for (const char16_t* word : {u"ol_access", u"Auth 管理台", u"管理台", u"DASHSCOPE", u"百炼", u"FC",
                                 u"Keychain", u"token", u"DeepSeek", u"千问", u"orvikpal", u"Access"}) {
        words << QString::fromUtf16(word);
    }
    return words;
}

QString friendlyUserMessage(const QString& message) {
    // Built on the first call and kept, so the issuer's host is read once per process.
    static const QStringList words = internalWords();
    bool internal = false;
    for (const QString& word : words) {
        if (message.contains(word, Qt::CaseInsensitive)) {
            internal = true;
            break;
        }
    }
    if (!internal) {
        return message;
    }
    // The first match wins: an internal message with both 申请 and 开通 gets the submitted text. One
    // with none of the four words, such as "Token expired", gets the sign-in text at the end.
    if (containsAny(message, {u"申请", u"提交"})) {
        return QStringLiteral("申请已提交，审核通过后请重新登录。");
    }
    if (containsAny(message, {u"开通", u"已有"})) {
        return QStringLiteral("已可用。若刚开通，请重新登录后再试。");
    }
    return QStringLiteral("请先登录并完成功能开通。");
}

}  // namespace orvik::AccessWords
