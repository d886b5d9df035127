#include "platform/LocalizedCompare.h"

#include <QCollator>

namespace orvik {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The run of digits (or of non-digits) that starts at `from`.
QStringView run(QStringView s, qsizetype from, bool digits) {
    qsizetype end = from;
    while (end < s.size() && isAsciiDigit(s[end]) == digits) {
        ++end;
    }
    return s.mid(from, end - from);
}

int compareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == QLatin1Char('0')) {
        a = a.mid(1);
    }
    while (b.size() > 1 && b.front() == QLatin1Char('0')) {
        b = b.mid(1);
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);  // same length, digits only: code order is numeric order
}

}  // namespace

int localizedStandardCompare(QStringView a, QStringView b) {
    // Qt's own numeric collation is plain code order in the C locale; splitting the runs ourselves keeps the
    // numeric order in every locale. The collator only orders the text between the numbers.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = isAsciiDigit(a[i]);
        const bool digitB = isAsciiDigit(b[j]);
        if (digitA != digitB) {
            return digitA ? -1 : 1;  // numbers before letters
        }
        const QStringView ra = run(a, i, digitA);
        const QStringView rb = run(b, j, digitB);
        const int c = digitA ? compareNumbers(ra, rb) : collator.compare(ra, rb);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
        i += ra.size();
        j += rb.size();
    }
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

}  // namespace orvik
