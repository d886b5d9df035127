#include "panel/SourceLoadsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/DiscardLater.h"
#include "ui/FmtTokens.h"

namespace orvik {

namespace {

constexpr int kTitleWidth = 48;

// One usage bar: a faint capsule track and, with a percentage, a capsule filled that far.
class UsageBar : public QWidget {
public:
    UsageBar(std::optional<int> pct, const PanelStyle::Tint& color, QWidget* parent)
        : QWidget(parent), pct_(pct), color_(color) {
        setObjectName(QStringLiteral("usageBar"));
        setFixedHeight(int(SourceLoadsView::kBarHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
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
        if (pct_) {
            painter.setBrush(color_.resolve(*this));
            painter.drawRoundedRect(
                QRectF(0, 0, SourceLoadsView::fillWidth(track.width(), *pct_), track.height()), radius,
                radius);
        }
    }

private:
    std::optional<int> pct_;
    PanelStyle::Tint color_;
};

}  // namespace

QList<SourceLoad> SourceLoadsView::active(const QList<SourceLoad>& loads) {
    QList<SourceLoad> out;
    std::copy_if(loads.begin(), loads.end(), std::back_inserter(out), [](const SourceLoad& load) {
        return load.usedPct || load.weekPct || load.windowTokens > 0 || load.weekTokens > 0;
    });
    return out;
}

QString SourceLoadsView::trustTooltip(QuotaTrust trust) {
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

QString SourceLoadsView::pctText(std::optional<int> pct, qint64 tokens, bool pctIsEstimate) {
    if (pct) {
        return (pctIsEstimate ? QStringLiteral("约 ") : QString()) + QString::number(*pct) + QLatin1Char('%');
    }
    return tokens > 0 ? QStringLiteral("—") : QStringLiteral("暂无");
}

QString SourceLoadsView::tokenText(qint64 tokens) {
    return tokens >= 1 ? fmtTokens(tokens) + QStringLiteral(" token") : QStringLiteral("0");
}

double SourceLoadsView::fillWidth(double trackWidth, int pct) {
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
    restyle();
}

void SourceLoadsView::setLoads(const QList<SourceLoad>& loads) {
    loads_ = loads;
    rebuild();
}

void SourceLoadsView::rebuild() {
    while (QLayoutItem* item = blocksLayout_->takeAt(0)) {
        discardLater(item->widget());
        delete item;
    }
    const QList<SourceLoad> shown = active(loads_);
    empty_->setVisible(shown.isEmpty());
    blocks_->setVisible(!shown.isEmpty());
    for (const SourceLoad& load : shown) {
        blocksLayout_->addWidget(quotaCard(load));
    }
}

QWidget* SourceLoadsView::quotaCard(const SourceLoad& load) {
    auto* block = new QWidget(blocks_);
    block->setObjectName(QStringLiteral("load-") + load.id);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(PanelStyle::plainLabel(block, load.name, PanelStyle::font(13, QFont::DemiBold),
                                             PanelStyle::resolve(Color::foam(), *this)));
    header->addStretch(1);
    QLabel* trust =
        PanelStyle::plainLabel(block, quotaTrustLabel(load.trust), PanelStyle::font(9, QFont::Medium),
                               trustColor(load.trust).resolve(*this), QStringLiteral("trust"));
    trust->setToolTip(trustTooltip(load.trust));
    header->addWidget(trust);
    column->addLayout(header);

    column->addWidget(barRow(block, QStringLiteral("5 小时"), load.usedPct, load.windowTokens,
                             barColor(load.usedPct, load.trust), load.trust == QuotaTrust::calibrated));
    column->addWidget(barRow(block, QStringLiteral("一周"), load.weekPct, load.weekTokens,
                             barColor(load.weekPct, load.trust), false));
    return block;
}

QWidget* SourceLoadsView::barRow(QWidget* parent, const QString& title, std::optional<int> pct, qint64 tokens,
                                 const PanelStyle::Tint& color, bool pctIsEstimate) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("barRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout;
    QLabel* name = PanelStyle::plainLabel(row, title, PanelStyle::font(11, QFont::Medium),
                                          PanelStyle::resolve(Color::foam(), *this, 0.75));
    name->setFixedWidth(kTitleWidth);
    line->addWidget(name);
    QLabel* percent = PanelStyle::plainLabel(
        row, pctText(pct, tokens, pctIsEstimate),
        PanelStyle::font(11, pct ? QFont::DemiBold : QFont::Normal, true),
        pct ? color.resolve(*this) : PanelStyle::resolve(Color::foam(), *this, 0.4), QStringLiteral("pct"));
    line->addWidget(percent);
    line->addStretch(1);
    QLabel* count =
        PanelStyle::plainLabel(row, tokenText(tokens), PanelStyle::font(11, QFont::Normal, true),
                               PanelStyle::resolve(Color::foam(), *this, 0.7), QStringLiteral("tokens"));
    line->addWidget(count);
    column->addLayout(line);
    column->addWidget(new UsageBar(pct, color, row));
    return row;
}

void SourceLoadsView::restyle() {
    title_->setFont(PanelStyle::font(12, QFont::DemiBold));
    PanelStyle::setTextColor(title_, PanelStyle::resolve(Color::foam(), *this, 0.9));
    hint_->setFont(PanelStyle::font(9));
    PanelStyle::setTextColor(hint_, PanelStyle::resolve(Color::foam(), *this, 0.45));
    empty_->setFont(PanelStyle::font(11));
    PanelStyle::setTextColor(empty_, PanelStyle::resolve(Color::foam(), *this, 0.55));
    rebuild();  // the blocks take their fonts and colours as they are built
    update();
}

void SourceLoadsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));
}

}  // namespace orvik
