/*
 * Cleans the printed text, finds a label, takes the first percentage after it and turns that into
 * a used figure. A missing label or unusable number gives none for that figure alone, so session
 * and weekly can be present independently.
 */
#include "monitor/ClaudeUsageTextParser.h"

#include <QRegularExpression>
#include <algorithm>

namespace orvik::ClaudeUsageTextParser {

namespace {

constexpr qsizetype kLabelWindow = 220;

std::optional<int> usedFrom(const std::optional<Hit>& hit) {
    if (!hit) {
        return std::nullopt;
    }
    // For example, "30% used" stays 30 while "30% left" becomes 100 - 30 = 70.
    const int v = std::clamp(hit->value, 0, 100);
    return hit->used ? v : 100 - v;
}

}  // namespace

std::optional<Hit> firstPercent(const QString& text) {
    static const QRegularExpression re(QStringLiteral("(\\d{1,3})\\s*%\\s*(left|used)?"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = m.captured(1).toInt(&ok);
    // Three digits can still spell up to 999, hence the upper bound.
    if (!ok || value < 0 || value > 100) {
        return std::nullopt;
    }
    return Hit{value, m.captured(2).toLower() == QLatin1String("used")};
}

std::optional<Hit> extractPercent(const QStringList& labels, const QString& text) {
    for (const QString& label : labels) {
        const qsizetype at = text.indexOf(label, 0, Qt::CaseInsensitive);
        if (at < 0) {
            continue;
        }
        // The window starts after the label's end. A label without a usable percentage there does
        // not stop the search; the next label is tried.
        if (auto hit = firstPercent(text.mid(at + label.size(), kLabelWindow))) {
            return hit;
        }
    }
    return std::nullopt;
}

UsedPercents parseUsedPercents(const QString& text) {
    static const QRegularExpression escapes(QStringLiteral("\\x{1B}\\[[0-9;]*[a-zA-Z]"));
    QString clean = text;
    // Has to precede the label search, since a colour code inside a label would keep it from
    // matching.
    clean.remove(escapes);
    return {usedFrom(extractPercent({QStringLiteral("Current session")}, clean)),
            usedFrom(extractPercent(
                {QStringLiteral("Current week (all models)"), QStringLiteral("Current week")}, clean))};
}

}  // namespace orvik::ClaudeUsageTextParser
