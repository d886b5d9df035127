#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace orvik {

// A rounded card of the studio's footer: its content sits inside `margin` over a translucent fill that is
// worked out from the card's palette each time it is drawn, so the card follows the window's appearance.
class PetStudioCard : public QWidget {
    Q_OBJECT
public:
    using Fill = std::function<QColor(const QWidget&)>;

    PetStudioCard(Fill fill, double radius, QWidget* parent = nullptr);

    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fill fill_;
    double radius_;
};

}  // namespace orvik
