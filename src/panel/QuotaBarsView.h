#pragma once

#include <QString>
#include <QWidget>
#include <array>

#include "core/CloudRecords.h"
#include "ui/PanelStyle.h"

namespace orvik {

// The small card at the top of the chat tab: how much of the cloud allowance is spent, one bar for
// conversations ("对话") and one for pet generations ("造宠"). The text counts from the remaining number,
// the bar's length from the quota's progress, each by its own rule.
class QuotaBarsView : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr double kMinFill = 4;
    // A limit above this is unlimited.
    static constexpr qint64 kUnlimitedAbove = 999'999;

    struct Bar {
        QString label;
        qint64 limit = 0;
        qint64 used = 0;
        double progress = 0;
        bool unlimited = false;
        bool full = false;      // progress 1 or more and not unlimited
        bool themeTint = true;  // the theme colour; else amber
        // "无限", "used/limit", or "—" without a limit.
        QString valueText() const;
        // The fill's width on a track of that width.
        double fillWidth(double trackWidth) const;
    };

    explicit QuotaBarsView(QWidget* parent = nullptr);

    void setQuota(const Quota& quota);
    const Quota& quota() const { return quota_; }
    static std::array<Bar, 2> bars(const Quota& quota);

    void restyle() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Quota quota_;
};

}  // namespace orvik
