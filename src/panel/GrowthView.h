#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "core/CloudRecords.h"
#include "ui/PanelStyle.h"

class QLabel;

namespace orvik {

// The pet's status card: its four needs (belly, energy, affinity, bond) as four equal tiles, each an emoji,
// the value as a whole percentage and a label, with a tooltip. A value below 25 shows in coral.
class GrowthView : public QWidget, public Restylable {
    Q_OBJECT
public:
    enum class Tint { krill, theme, coral };

    struct Tile {
        QString emoji;
        QString label;
        int percent = 0;  // clamped to 0...100, truncated
        Tint tint = Tint::theme;
        QString tooltip;
    };

    explicit GrowthView(QWidget* parent = nullptr);

    void setNeeds(const Needs& needs);
    static QList<Tile> tiles(const Needs& needs);
    // The number labels, for the tests; left to right.
    const QList<QLabel*>& numbers() const { return numbers_; }

    void restyle() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present(const QList<Tile>& tiles);

    Needs needs_;
    QLabel* title_ = nullptr;
    QList<QWidget*> tiles_;
    QList<QLabel*> emojis_;
    QList<QLabel*> numbers_;
    QList<QLabel*> labels_;
};

}  // namespace orvik
