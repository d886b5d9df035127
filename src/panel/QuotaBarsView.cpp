/*
 * Turns a Quota into two bars and paints them on a card, each as a line of text above a capsule
 * track. setQuota stores the record and asks for a repaint; paintEvent derives the bars from it
 * again, so no computed state can go stale. sizeHint and paintEvent work out the same row height
 * from the same fonts and constants, and must be changed together.
 */
#include "panel/QuotaBarsView.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace orvik {

namespace {

constexpr int kPadding = 9;
constexpr int kBarGap = 8;
constexpr int kRowGap = 3;
constexpr double kTrackHeight = 5;

// With limit 50 and 12 remaining, used is 38. If more remains than the limit allows, used stays at
// 0, and with no remaining number the text reads "0/50". The progress is taken as given and not
// worked out from used.
QuotaBarsView::Bar barOf(const QString& label, std::optional<qint64> limitValue,
                         std::optional<qint64> remaining, std::optional<double> progress, bool themeTint) {
    QuotaBarsView::Bar bar;
    bar.label = label;
    bar.limit = limitValue.value_or(0);
    bar.used = bar.limit >= 1 && remaining ? std::max<qint64>(0, bar.limit - *remaining) : 0;
    bar.progress = progress.value_or(0);
    // The comparison is strict: 999999 is still counted, 1000000 is unlimited. An unlimited bar is
    // never full, whatever its progress, so it keeps its normal colours.
    bar.unlimited = bar.limit > QuotaBarsView::kUnlimitedAbove;
    bar.full = bar.progress >= 1 && !bar.unlimited;
    bar.themeTint = themeTint;
    return bar;
}

}  // namespace

QString QuotaBarsView::Bar::valueText() const {
    // Tested first, because an unlimited bar also has a limit of at least 1 and would otherwise
    // show its huge number.
    if (unlimited) {
        return QStringLiteral("无限");
    }
    if (limit >= 1) {
        return QString::number(used) + QLatin1Char('/') + QString::number(limit);
    }
    return QStringLiteral("—");
}

double QuotaBarsView::Bar::fillWidth(double trackWidth) const {
    if (unlimited) {
        return trackWidth;
    }
    // On a track 200 wide, progress 0.25 fills 50, while progress 0 still shows a stub of 4.
    return std::max(trackWidth * progress, kMinFill);
}

std::array<QuotaBarsView::Bar, 2> QuotaBarsView::bars(const Quota& quota) {
    return {barOf(QStringLiteral("对话"), quota.conversationLimit, quota.conversationsRemaining,
                  quota.conversationProgress(), true),
            barOf(QStringLiteral("造宠"), quota.petGenLimit, quota.petGensRemaining, quota.petGenProgress(),
                  false)};
}

QuotaBarsView::QuotaBarsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quotaBars"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// An equal quota causes no repaint, so the caller may pass the same figures repeatedly.
void QuotaBarsView::setQuota(const Quota& quota) {
    if (quota == quota_) {
        return;
    }
    quota_ = quota;
    update();
}

void QuotaBarsView::restyle() {
    // The font scale changes the row height, so the layout has to ask for sizeHint again; the
    // colours are resolved while painting and need only the repaint.
    updateGeometry();
    update();
}

QSize QuotaBarsView::sizeHint() const {
    const QFontMetrics label(PanelStyle::font(10, QFont::Medium));
    const QFontMetrics value(PanelStyle::font(10, QFont::Normal, true));
    const int row = std::max(label.height(), value.height());
    const int bar = row + kRowGap + int(kTrackHeight);
    // With rows 12 high a bar takes 12 + 3 + 5 = 20, and the card 18 + 40 + 8 = 66. The vertical
    // policy is Fixed, so this becomes the card's height.
    return {200, 2 * kPadding + 2 * bar + kBarGap};
}

void QuotaBarsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));

    const QFont labelFont = PanelStyle::font(10, QFont::Medium);
    const QFont valueFont = PanelStyle::font(10, QFont::Normal, true);
    const int rowHeight = std::max(QFontMetrics(labelFont).height(), QFontMetrics(valueFont).height());
    const double left = kPadding;
    const double trackWidth = width() - 2.0 * kPadding;
    double y = kPadding;
    for (const Bar& bar : bars(quota_)) {
        const QRectF textRow(left, y, trackWidth, rowHeight);
        painter.setFont(labelFont);
        painter.setPen(PanelStyle::resolve(Color::foam(), *this, 0.75));
        painter.drawText(textRow, Qt::AlignLeft | Qt::AlignVCenter, bar.label);
        painter.setFont(valueFont);
        painter.setPen(bar.full ? PanelStyle::resolve(Color::coral(), *this)
                                : PanelStyle::resolve(Color::foam(), *this, 0.55));
        painter.drawText(textRow, Qt::AlignRight | Qt::AlignVCenter, bar.valueText());

        const QRectF track(left, y + rowHeight + kRowGap, trackWidth, kTrackHeight);
        const double radius = kTrackHeight / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelStyle::resolve(Color::foam(), *this, 0.08));
        painter.drawRoundedRect(track, radius, radius);
        const Color tint = bar.themeTint ? PanelStyle::theme() : Color::krill();
        painter.setBrush(bar.full ? PanelStyle::resolve(Color::coral(), *this, 0.85)
                                  : PanelStyle::resolve(tint, *this, 0.75));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), bar.fillWidth(trackWidth), kTrackHeight),
                                radius, radius);
        // QRectF's bottom is top plus height. With rows 12 high the first track spans 24 to 29 and
        // the second text starts at 37; the second track ends at 57, leaving the padding of 9
        // below.
        y = track.bottom() + kBarGap;
    }
}

}  // namespace orvik
