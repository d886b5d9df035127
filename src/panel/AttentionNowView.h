#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "monitor/AttentionEngine.h"
#include "ui/PanelStyle.h"

class QLabel;

namespace orvik {

class ClampedLabel;

// The monitor tab's now card: a dot, "现在", the one-line attention headline and its explanation, tinted by
// the most urgent attention item (the first one).
class AttentionNowView : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr int kHeadlineLines = 3;
    static constexpr int kExplainLines = 2;

    explicit AttentionNowView(QWidget* parent = nullptr);

    void setContent(const QString& headline, const QString& explain, const QList<AttentionItem>& items);
    // The card's accent for ranked items: only the first item's kind counts.
    static PanelStyle::Tint accent(const QList<AttentionItem>& items);

    ClampedLabel* headline() const { return headline_; }
    ClampedLabel* explain() const { return explain_; }
    const PanelStyle::Tint& shownAccent() const { return accent_; }

    void restyle() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelStyle::Tint accent_;
    QWidget* dot_ = nullptr;
    QLabel* now_ = nullptr;
    ClampedLabel* headline_ = nullptr;
    ClampedLabel* explain_ = nullptr;
};

}  // namespace orvik
