#pragma once

#include <QGraphicsItem>

namespace orvik {

class SceneNode;

// The graphics item through which one drawable node appears on the scene's QGraphicsScene. Items are flat
// (no item parents): the scene gives each one its node's whole transform, opacity and depth when it syncs, so
// Qt's parent-owns-child rules never meet the nodes' own shared ownership.
class NodeGraphicsItem final : public QGraphicsItem {
public:
    explicit NodeGraphicsItem(SceneNode& node);

    QRectF boundingRect() const override { return bounds_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Takes over the node's new bounds and repaints.
    void refreshContent();

private:
    SceneNode& node_;
    QRectF bounds_;
};

}  // namespace orvik
