/*
 * Reads guide replies and the user's closing lines by pattern and word matching. A reply is
 * searched as a whole for the ready marker, then cut at the first brief marker: the text before it
 * goes to the user, the text after it to the JSON parser. The patterns and word lists are built on
 * first use and shared by later calls.
 */
#include "studio/PetStudioGuide.h"

#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

namespace orvik::PetStudioGuide {

namespace {

constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
// The counts and kinds of brackets need not agree: "[READY】】" matches too.
const QString kReadyPattern = QStringLiteral(R"([\[【]{1,2}\s*READY\s*[\]】]{1,2})");

const QRegularExpression& readyRemoval() {
    static const QRegularExpression rx(kReadyPattern, kUnicode);
    return rx;
}

const QRegularExpression& briefRx() {
    static const QRegularExpression rx(QStringLiteral(R"(<{2,4}\s*BRIEF\s*>{1,4})"), kUnicode);
    return rx;
}

const QRegularExpression& endRx() {
    static const QRegularExpression rx(QStringLiteral(R"(<{2,4}\s*END\s*>{1,4})"), kUnicode);
    return rx;
}

// The text without any marker, trimmed.
QString withoutMarkers(QString text) {
    text.remove(readyRemoval());
    text.remove(briefRx());
    // An end marker that closes no brief is dropped here as well.
    text.remove(endRx());
    return text.trimmed();
}

const QStringList& closingWords() {
    static const QStringList words{
        "没有了",   "没了",     "无",     "没有", "可以了", "就这样", "就这样吧", "开始",
        "开始吧",   "开始生成", "生成吧", "生成", "确认",   "好了",   "够了",     "结束",
        "没有补充", "没补充",   "ok",     "OK",   "Ok",     "done",   "Done",
    };
    return words;
}

const QStringList& closingPhrases() {
    static const QStringList phrases{"没有了",   "没别的了", "没什么了", "可以生成",
                                     "开始生成", "就这样",   "确认生成", "没有补充"};
    return phrases;
}

}  // namespace

const QRegularExpression& readyRx() {
    static const QRegularExpression rx(kReadyPattern, QRegularExpression::CaseInsensitiveOption | kUnicode);
    return rx;
}

Payload parseAssistantPayload(const QString& reply) {
    const QString t = reply.trimmed();
    Payload out;
    // Searches the whole reply, so a marker inside or after the brief counts too.
    out.ready = readyRx().isValid() && readyRx().match(t).hasMatch();

    const QRegularExpressionMatch brief = briefRx().match(t);
    if (!brief.hasMatch()) {
        out.visible = withoutMarkers(t);
        return out;
    }
    // In "Hi <<BRIEF>>{}<<END>>" the brief marker covers 3 to 11, so the body starts at 12; the
    // end marker starts at 14, which leaves the two characters "{}".
    const qsizetype bodyStart = brief.capturedEnd();
    // Only an end marker after the brief's start closes it.
    const QRegularExpressionMatch end = endRx().match(t, bodyStart);
    // Without an end marker the body runs to the end of the reply, and the draft survives only if
    // nothing but JSON follows.
    const QString body =
        end.hasMatch() ? t.mid(bodyStart, end.capturedStart() - bodyStart) : t.mid(bodyStart);

    out.visible = withoutMarkers(t.left(brief.capturedStart()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.trimmed().toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        out.draft = PetStudioDraft::fromJSONObject(doc.object());
    }
    // A reply that opens with its brief has no text left, so this line stands in for it.
    if (out.visible.isEmpty()) {
        out.visible = QStringLiteral("好的，我记下了。");
    }
    return out;
}

bool userConfirmsDone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    QString c = t;
    c.remove(QLatin1Char(' ')).remove(QChar(0x3000));
    // These must match the whole input: "没有" closes, "没有帽子" does not.
    if (closingWords().contains(c) || closingWords().contains(t)) {
        return true;
    }
    return std::any_of(closingPhrases().begin(), closingPhrases().end(),
                       [&](const QString& phrase) { return c.contains(phrase); });
}

}  // namespace orvik::PetStudioGuide
