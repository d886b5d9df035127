/*
 * Paints one node through a QGraphicsItem, with its bounds cached between refreshes.
 */
#include "sprite/NodeGraphicsItem.h"

#include <QPainter>

#include "sprite/SceneNode.h"

namespace orvik {

NodeGraphicsItem::NodeGraphicsItem(SceneNode& node) : node_(node) {}

void NodeGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    node_.paintContent(*painter);
}

void NodeGraphicsItem::refreshContent() {
    // Qt needs this before boundingRect() changes, to keep its index right.
    prepareGeometryChange();
    bounds_ = node_.drawnBounds();
    update();
}

}  // namespace orvik
