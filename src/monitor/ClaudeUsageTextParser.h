#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// Reads the used percentages out of the text that `claude /usage` prints.
namespace ClaudeUsageTextParser {

struct Hit {
    int value = 0;      // 0...100
    bool used = false;  // the word after the percent sign was "used"
    bool operator==(const Hit&) const = default;
};

struct UsedPercents {
    std::optional<int> session;
    std::optional<int> weekly;
    bool operator==(const UsedPercents&) const = default;
};

// Terminal escapes are dropped first; a percentage followed by "left" or by no word is the part remaining.
UsedPercents parseUsedPercents(const QString& text);
// The first usable percentage within 220 characters after the first occurrence of a label (labels tried in
// order, case ignored).
std::optional<Hit> extractPercent(const QStringList& labels, const QString& text);
// Only the first percentage in the text counts; one above 100 gives none.
std::optional<Hit> firstPercent(const QString& text);

}  // namespace ClaudeUsageTextParser
}  // namespace orvik
