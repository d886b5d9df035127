/*
 * Shows the usage of the agents that have something to report, one card per agent id with a
 * five-hour and a one-week row. setLoads stores the list, showLoads matches it with the cards by
 * id, and the figures then pass from QuotaCard through BarRow to UsageBar. Cards are reused, moved
 * or dropped rather than built anew at each refresh. The static helpers hold the rules for texts,
 * colours and widths, apart from the widgets that use them.
 */
#include "panel/SourceLoadsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "ui/DiscardLater.h"
#include "ui/FmtTokens.h"

namespace orvik {

namespace {

// A fixed title width makes the percentages of both rows start at the same place, though their
// titles differ in length.
constexpr int kTitleWidth = 48;

// One usage bar: a faint capsule track and, with a percentage, a capsule filled that far.
class UsageBar : public QWidget {
public:
    explicit UsageBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("usageBar"));
        setFixedHeight(int(SourceLoadsView::kBarHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // This overload hides QWidget::show() and does not change visibility. It repaints only on a
    // difference, since refreshes often bring the same values.
    void show(std::optional<int> pct, const PanelStyle::Tint& color) {
        if (pct != pct_ || !(color == color_)) {
            pct_ = pct;
            color_ = color;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double radius = SourceLoadsView::kBarHeight / 2;
        const QRectF track(0, 0, width(), SourceLoadsView::kBarHeight);
        painter.setBrush(PanelStyle::resolve(Color::foam(), *this, 0.1));
        painter.drawRoundedRect(track, radius, radius);
        // No percentage leaves the bare track, whereas a percentage of 0 still draws the minimum
        // fill; the two cases stay distinguishable.
        if (pct_) {
            painter.setBrush(color_.resolve(*this));
            painter.drawRoundedRect(
                QRectF(0, 0, SourceLoadsView::fillWidth(track.width(), *pct_), track.height()), radius,
                radius);
        }
    }

private:
    std::optional<int> pct_;
    PanelStyle::Tint color_{Color::foam(), 0.25};
};

// One window of a card: its title, the percentage, the token count and the bar.
class BarRow : public QWidget {
public:
    BarRow(const QString& title, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("barRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* line = new QHBoxLayout;
        title_ = PanelStyle::plainLabel(this);
        title_->setText(title);
        title_->setFixedWidth(kTitleWidth);
        line->addWidget(title_);
        pct_ = PanelStyle::plainLabel(this, QStringLiteral("pct"));
        line->addWidget(pct_);
        line->addStretch(1);
        tokens_ = PanelStyle::plainLabel(this, QStringLiteral("tokens"));
        line->addWidget(tokens_);
        column->addLayout(line);
        bar_ = new UsageBar(this);
        column->addWidget(bar_);
    }

    void show(std::optional<int> pct, qint64 tokens, const PanelStyle::Tint& color, bool pctIsEstimate,
              const QWidget& style) {
        // Fonts and colours are set on each call along with the texts, so a re-style needs no
        // second path: calling show again with the same figures is enough.
        title_->setFont(PanelStyle::font(11, QFont::Medium));
        PanelStyle::setTextColor(title_, PanelStyle::resolve(Color::foam(), style, 0.75));
        pct_->setText(SourceLoadsView::pctText(pct, tokens, pctIsEstimate));
        // The bold weight and the bar's colour are kept for a real percentage; the placeholder
        // texts stay light and faint.
        pct_->setFont(PanelStyle::font(11, pct ? QFont::DemiBold : QFont::Normal, true));
        PanelStyle::setTextColor(pct_,
                                 pct ? color.resolve(style) : PanelStyle::resolve(Color::foam(), style, 0.4));
        tokens_->setText(SourceLoadsView::tokenText(tokens));
        tokens_->setFont(PanelStyle::font(11, QFont::Normal, true));
        PanelStyle::setTextColor(tokens_, PanelStyle::resolve(Color::foam(), style, 0.7));
        bar_->show(pct, color);
    }

private:
    QLabel* title_ = nullptr;
    QLabel* pct_ = nullptr;
    QLabel* tokens_ = nullptr;
    UsageBar* bar_ = nullptr;
};

}  // namespace

// One agent's block: its name, how far its figures can be trusted, and its two windows. A refresh changes it
// in place.
class SourceLoadsView::QuotaCard : public QWidget {
public:
    QuotaCard(const QString& id, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("load-") + id);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(8);
        auto* header = new QHBoxLayout;
        name_ = PanelStyle::plainLabel(this);
        header->addWidget(name_);
        header->addStretch(1);
        trust_ = PanelStyle::plainLabel(this, QStringLiteral("trust"));
        header->addWidget(trust_);
        column->addLayout(header);
        window_ = new BarRow(QStringLiteral("5 小时"), this);
        column->addWidget(window_);
        week_ = new BarRow(QStringLiteral("一周"), this);
        column->addWidget(week_);
    }

    // Texts, fonts and colours of `load`, the colours resolved against `style`.
    void show(const SourceLoad& load, const QWidget& style) {
        // Everything that depends on the load is set here and nothing in the constructor, so a
        // card can take new figures for its agent while its widgets stay.
        name_->setText(load.name);
        name_->setFont(PanelStyle::font(13, QFont::DemiBold));
        PanelStyle::setTextColor(name_, PanelStyle::resolve(Color::foam(), style));
        trust_->setText(quotaTrustLabel(load.trust));
        trust_->setFont(PanelStyle::font(9, QFont::Medium));
        PanelStyle::setTextColor(trust_, trustColor(load.trust).resolve(style));
        trust_->setToolTip(trustTooltip(load.trust));
        // Only the five-hour percentage is marked as an estimate, and only at calibrated trust;
        // the weekly row passes false at every trust level. Each row gets its colour from its own
        // percentage, so one can be red while the other is not.
        window_->show(load.usedPct, load.windowTokens, barColor(load.usedPct, load.trust),
                      load.trust == QuotaTrust::calibrated, style);
        week_->show(load.weekPct, load.weekTokens, barColor(load.weekPct, load.trust), false, style);
    }

private:
    QLabel* name_ = nullptr;
    QLabel* trust_ = nullptr;
    BarRow* window_ = nullptr;
    BarRow* week_ = nullptr;
};

QList<SourceLoad> SourceLoadsView::active(const QList<SourceLoad>& loads) {
    QList<SourceLoad> out;
    std::copy_if(loads.begin(), loads.end(), std::back_inserter(out), [](const SourceLoad& load) {
        // The percentages are tested for presence, not for value: a load at 0% with no tokens is
        // kept, while one with neither percentage and no tokens is dropped. The order of the input
        // is preserved.
        return load.usedPct || load.weekPct || load.windowTokens > 0 || load.weekTokens > 0;
    });
    return out;
}

QString SourceLoadsView::trustTooltip(QuotaTrust trust) {
    // There is no default case, so a compiler can warn when an enumerator is added; the return
    // below serves only values outside the enumeration.
    switch (trust) {
        case QuotaTrust::live:
            return QStringLiteral("来自该工具自己的额度接口/会话字段（如 Codex rate_limits、claude /usage）");
        case QuotaTrust::calibrated:
            return QStringLiteral("没有官方剩余额度时，用你本机历史用量估的负载，不是官方条");
        case QuotaTrust::metered:
            return QStringLiteral("只统计到本机日志里的 token 数，没有「还剩百分之几」");
        case QuotaTrust::missing:
            return QStringLiteral("本机没读到这家可展示的用量");
    }
    return {};
}

// The theme is read at the moment of the call, so a tint handed out earlier keeps the old theme
// colour until it is asked for again.
PanelStyle::Tint SourceLoadsView::trustColor(QuotaTrust trust) {
    switch (trust) {
        case QuotaTrust::live:
            return {PanelStyle::theme(), 1.0};
        case QuotaTrust::calibrated:
            return {PanelStyle::systemOrange(), 1.0};
        case QuotaTrust::metered:
            return {Color::foam(), 0.7};
        case QuotaTrust::missing:
            return {Color::foam(), 0.45};
    }
    return {Color::foam(), 0.45};
}

// High usage outranks trust, and 85 must be tested before 70: 69 gets the trust colour, 70 to 84
// orange, 85 and above red. A calibrated figure is orange below 70 as well, because that is its
// trust colour.
PanelStyle::Tint SourceLoadsView::barColor(std::optional<int> pct, QuotaTrust trust) {
    if (!pct) {
        return {Color::foam(), 0.25};
    }
    if (*pct >= 85) {
        return {PanelStyle::systemRed(), 1.0};
    }
    if (*pct >= 70) {
        return {PanelStyle::systemOrange(), 1.0};
    }
    return trustColor(trust);
}

// An estimated 42 reads "约 42%". Without a percentage, 500 tokens give the dash, meaning used but
// with no known share, and 0 tokens give "暂无".
QString SourceLoadsView::pctText(std::optional<int> pct, qint64 tokens, bool pctIsEstimate) {
    if (pct) {
        return (pctIsEstimate ? QStringLiteral("约 ") : QString()) + QString::number(*pct) + QLatin1Char('%');
    }
    return tokens > 0 ? QStringLiteral("—") : QStringLiteral("暂无");
}

QString SourceLoadsView::tokenText(qint64 tokens) {
    // Zero, and a negative count too, becomes a plain "0" without the unit.
    return tokens >= 1 ? fmtTokens(tokens) + QStringLiteral(" token") : QStringLiteral("0");
}

double SourceLoadsView::fillWidth(double trackWidth, int pct) {
    // The width is a double, so the division loses nothing: 35 on a track of 200 gives 70. Small
    // results are raised to kMinFill so that the fill remains visible.
    return std::max(trackWidth * pct / 100.0, kMinFill);
}

SourceLoadsView::SourceLoadsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sourceLoads"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    title_ = PanelStyle::plainLabel(this);
    title_->setText(QStringLiteral("额度"));
    column->addWidget(title_);
    hint_ = PanelStyle::plainLabel(this);
    hint_->setText(QStringLiteral("5 小时窗与一周窗。有官方百分比就显示进度条；下方 token 为本机日志累计。"));
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    empty_ = PanelStyle::plainLabel(this, QStringLiteral("noLoads"));
    empty_->setText(kNoLoads);
    empty_->setWordWrap(true);
    column->addWidget(empty_);
    blocks_ = new QWidget(this);
    blocksLayout_ = new QVBoxLayout(blocks_);
    blocksLayout_->setContentsMargins(0, 0, 0, 0);
    blocksLayout_->setSpacing(10);
    column->addWidget(blocks_);
    // No loads and no cards exist yet, so this styles only the three labels; showLoads then brings
    // up the empty text.
    restyle();
    showLoads();
}

// The cards are children of blocks_ and are freed with it by Qt; cards_ only points to them.
SourceLoadsView::~SourceLoadsView() = default;

void SourceLoadsView::setLoads(const QList<SourceLoad>& loads) {
    // Equal figures are skipped only while there are cards; without them the pass runs again,
    // which costs little because there is nothing to show.
    if (loads == loads_ && !cards_.empty()) {
        return;  // the ranking runs again and again with the same figures
    }
    loads_ = loads;
    showLoads();
}

// Moves the cards still needed from cards_ to a new map, so that whatever is left in cards_
// belongs to agents no longer shown. Going from A, B to B, C keeps B's widget, makes one for C and
// discards A's.
void SourceLoadsView::showLoads() {
    const QList<SourceLoad> shown = active(loads_);
    empty_->setVisible(shown.isEmpty());
    blocks_->setVisible(!shown.isEmpty());
    std::map<QString, QuotaCard*> kept;
    for (int i = 0; i < shown.size(); ++i) {
        const SourceLoad& load = shown[i];
        // The lookup inserts a null entry for an id not met before, so null means first occurrence
        // here, and the map's size counts the distinct ids so far.
        QuotaCard*& card = kept[load.id];
        if (card != nullptr) {
            continue;  // an id twice: its first load is the one shown
        }
        const auto old = cards_.find(load.id);
        if (old != cards_.end()) {
            card = old->second;
            cards_.erase(old);
        } else {
            card = new QuotaCard(load.id, blocks_);
        }
        card->show(load, *this);
        // That count less one is the card's place in the layout, since the map itself is sorted by
        // id and not by rank. For C, A, C the places are 0 and 1, and the repeat never gets here.
        // A new card has index -1 and is therefore always inserted; one already in place is left
        // alone.
        if (blocksLayout_->indexOf(card) != int(kept.size()) - 1) {
            blocksLayout_->removeWidget(card);
            blocksLayout_->insertWidget(int(kept.size()) - 1, card);
        }
    }
    // Only an agent that left takes its card along.
    for (const auto& [id, card] : cards_) {
        blocksLayout_->removeWidget(card);
        discardLater(card);
    }
    // Replaced only after the leftovers are discarded, so the member never keeps a pointer to a
    // card that was given up.
    cards_ = std::move(kept);
}

// The cards must be shown again, not just repainted, because their labels hold resolved colours
// and their bars a tint taken from the theme in force at the last show.
void SourceLoadsView::restyle() {
    title_->setFont(PanelStyle::font(12, QFont::DemiBold));
    PanelStyle::setTextColor(title_, PanelStyle::resolve(Color::foam(), *this, 0.9));
    hint_->setFont(PanelStyle::font(9));
    PanelStyle::setTextColor(hint_, PanelStyle::resolve(Color::foam(), *this, 0.45));
    empty_->setFont(PanelStyle::font(11));
    PanelStyle::setTextColor(empty_, PanelStyle::resolve(Color::foam(), *this, 0.55));
    for (const SourceLoad& load : active(loads_)) {
        if (const auto card = cards_.find(load.id); card != cards_.end()) {
            card->second->show(load, *this);
        }
    }
    update();
}

void SourceLoadsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is resolved at each paint, so the update() in restyle is all it needs.
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));
}

}  // namespace orvik
