/*
 * Draws a tinted card with a dot, a headline and an explanation. One tint, accent_, drives both
 * the dot and the card: setContent replaces it and schedules both repaints, and each paint event
 * resolves it to a colour at that moment. Text fonts and colours are set apart from this, in
 * restyle, which leaves the accent as it is.
 */
#include "panel/AttentionNowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/ClampedLabel.h"

namespace orvik {

namespace {

constexpr int kDot = 6;

// The accent-coloured dot before "现在".
class Dot : public QWidget {
public:
    Dot(const PanelStyle::Tint& tint, QWidget* parent) : QWidget(parent), tint_(tint) {
        setFixedSize(kDot, kDot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_.resolve(*this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    // A reference to the card's own accent_, not a copy: setContent assigns to that member, and
    // the dot's next paint picks up the new tint.
    const PanelStyle::Tint& tint_;
};

}  // namespace

// The list must arrive already ranked, since nothing is sorted here: with running first and
// needsConfirm second, the result is the running tint. The opacity also sets how strong the card's
// fill and border are.
PanelStyle::Tint AttentionNowView::accent(const QList<AttentionItem>& items) {
    if (items.isEmpty()) {
        return {Color::foam(), 0.5};
    }
    switch (items.first().kind) {
        case AttentionKind::needsConfirm:
            return {Color::coral(), 1.0};
        case AttentionKind::agentDone:
            return {PanelStyle::theme(), 1.0};
        case AttentionKind::quotaPressure:
            return {PanelStyle::systemOrange(), 1.0};
        case AttentionKind::running:
            return {Color::foam(), 0.7};
        case AttentionKind::connectorGap:
            return {PanelStyle::systemYellow(), 1.0};
        case AttentionKind::calm:
            return {Color::foam(), 0.45};
    }
    // Reached only by a value outside the cases above, which gets the same tint as an empty list.
    return {Color::foam(), 0.5};
}

AttentionNowView::AttentionNowView(QWidget* parent) : QWidget(parent), accent_(accent({})) {
    setObjectName(QStringLiteral("attentionNow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(5);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The dot keeps a reference to accent_, which the initializer list has already set to the
    // empty-list tint.
    dot_ = new Dot(accent_, this);
    now_ = PanelStyle::plainLabel(this);
    now_->setText(QStringLiteral("现在"));
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(now_);
    row->addStretch(1);
    column->addLayout(row);

    headline_ = new ClampedLabel(kHeadlineLines, this);
    headline_->setObjectName(QStringLiteral("attentionHeadline"));
    column->addWidget(headline_);
    explain_ = new ClampedLabel(kExplainLines, this);
    explain_->setObjectName(QStringLiteral("attentionExplain"));
    column->addWidget(explain_);
    restyle();
}

void AttentionNowView::setContent(const QString& headline, const QString& explain,
                                  const QList<AttentionItem>& items) {
    // Replaced before the repaints are scheduled, so the card and the dot both draw the new tint.
    accent_ = accent(items);
    headline_->setFullText(headline);
    explain_->setFullText(explain);
    update();
    dot_->update();
}

void AttentionNowView::restyle() {
    now_->setFont(PanelStyle::font(11, QFont::DemiBold));
    PanelStyle::setTextColor(now_, PanelStyle::resolve(Color::foam(), *this, 0.75));
    headline_->setFont(PanelStyle::font(12, QFont::Medium));
    PanelStyle::setTextColor(headline_, PanelStyle::resolve(Color::foam(), *this));
    explain_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(explain_, PanelStyle::resolve(Color::foam(), *this, 0.62));
    update();
}

void AttentionNowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Resolves the colour alone; the accent's opacity comes in through the two alphas below.
    const QColor tint = PanelStyle::resolve(accent_.color, *this);
    QColor fill = tint;
    // The accent's opacity scales a faint base: at 1.0 the fill has alpha 0.08 and the border
    // 0.22, at 0.5 they have 0.04 and 0.11.
    fill.setAlphaF(float(accent_.opacity * 0.08));
    QColor stroke = tint;
    stroke.setAlphaF(float(accent_.opacity * 0.22));
    PanelStyle::paintCard(painter, QRectF(rect()), fill, 9, stroke, 1);
}

}  // namespace orvik
