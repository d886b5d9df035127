#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

#include "monitor/AttentionEngine.h"
#include "ui/PanelStyle.h"

class QLabel;
class QVBoxLayout;

namespace orvik {

// The monitor tab's quota card: for every coding agent with figures, its 5-hour and weekly usage as a
// percentage, a token count and a thin bar, with a label that says how far the numbers can be trusted.
class SourceLoadsView : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr double kBarHeight = 6;
    static constexpr double kMinFill = 3;
    static inline const QString kNoLoads =
        QStringLiteral("还没读到用量。在设置里扫描 Claude / Codex / Cursor，或先用一会儿对应工具。");

    explicit SourceLoadsView(QWidget* parent = nullptr);
    ~SourceLoadsView() override;

    // Each agent keeps its block from one call to the next; its figures change in place.
    void setLoads(const QList<SourceLoad>& loads);
    const QList<SourceLoad>& loads() const { return loads_; }

    // The loads worth a block, in their order: those with a percentage or tokens in either window.
    static QList<SourceLoad> active(const QList<SourceLoad>& loads);
    static QString trustTooltip(QuotaTrust trust);
    static PanelStyle::Tint trustColor(QuotaTrust trust);
    // Red from 85, orange from 70, else the trust colour; a faint ink without a percentage.
    static PanelStyle::Tint barColor(std::optional<int> pct, QuotaTrust trust);
    // "约 72%" for an estimate, "72%"; without a percentage "—" when there are tokens, else "暂无".
    static QString pctText(std::optional<int> pct, qint64 tokens, bool pctIsEstimate);
    // "1.2M token", or "0" without tokens.
    static QString tokenText(qint64 tokens);
    // The fill's width on a track that wide: the percentage of it, never under 3 points.
    static double fillWidth(double trackWidth, int pct);

    QLabel* emptyText() const { return empty_; }

    void restyle() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class QuotaCard;
    void showLoads();

    QList<SourceLoad> loads_;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* blocks_ = nullptr;
    QVBoxLayout* blocksLayout_ = nullptr;
    // The blocks on show by agent id.
    std::map<QString, QuotaCard*> cards_;
};

}  // namespace orvik
