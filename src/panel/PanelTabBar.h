#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include "panel/MainPanelTab.h"
#include "ui/PanelStyle.h"

class QVariantAnimation;

namespace orvik {

// One tab of the tab bar: the tab's symbol and title on a capsule, tinted with the theme colour while
// selected. The selection fades in and out.
class PanelTabButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 150;

    PanelTabButton(MainPanelTab tab, QWidget* parent = nullptr);

    MainPanelTab tab() const { return tab_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animated);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainPanelTab tab_;
    bool selected_ = false;
    double highlight_ = 0;  // 0 plain ... 1 selected
    QVariantAnimation* fade_ = nullptr;
};

// The row of the three tab buttons, each an equal share of the width.
class PanelTabBar : public QWidget, public Restylable {
    Q_OBJECT
public:
    PanelTabBar(MainPanelTab selected, QWidget* parent = nullptr);

    MainPanelTab selected() const { return selected_; }
    void setSelected(MainPanelTab tab);
    PanelTabButton* button(MainPanelTab tab) const;

    void restyle() override;

signals:
    void tabSelected(MainPanelTab tab);

private:
    MainPanelTab selected_;
    QList<PanelTabButton*> buttons_;
};

}  // namespace orvik
