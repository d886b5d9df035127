#include "sprite/SpriteScene.h"

#include <QGraphicsScene>
#include <QPainter>

#include "sprite/NodeGraphicsItem.h"

namespace orvik {

SpriteScene::SpriteScene(QSizeF size) : size_(size) {}

SpriteScene::~SpriteScene() {
    // The graphics scene deletes the items still in it; the nodes own their items, so take them out first.
    detachGraphics();
}

void SpriteScene::advance(double dt) {
    dt = std::max(0.0, dt);
    time_ += dt;
    advanceActions(dt);
}

void SpriteScene::didMove(SpriteView*) {}

QGraphicsScene* SpriteScene::graphicsScene() {
    if (!graphics_) {
        graphics_ = std::make_unique<QGraphicsScene>();
        // Few items that move every frame: an index would cost more than it saves.
        graphics_->setItemIndexMethod(QGraphicsScene::NoIndex);
        graphics_->setSceneRect(QRectF(QPointF(0, 0), size_));
    }
    return graphics_.get();
}

void SpriteScene::syncGraphics() {
    graphicsScene();
    int order = 0;
    const QTransform root = toGraphics();
    for (const auto& child : children()) {
        syncNode(*child, root, 1.0, 0.0, false, order);
    }
}

void SpriteScene::syncNode(SceneNode& node, const QTransform& parentToGraphics, double alpha, double z,
                           bool hidden, int& order) {
    QTransform local;
    local.translate(node.position_.x(), node.position_.y());
    local.rotateRadians(node.zRotation_);
    local.scale(node.xScale_, node.yScale_);
    const QTransform world = local * parentToGraphics;
    alpha *= node.alpha_;
    z += node.zPosition_;
    hidden = hidden || node.hidden_;

    if (node.isDrawable()) {
        if (!node.item_) {
            node.item_ = std::make_unique<NodeGraphicsItem>(node);
            node.contentDirty_ = true;
        }
        NodeGraphicsItem* item = node.item_.get();
        if (item->scene() != graphics_.get()) {
            if (item->scene()) {
                item->scene()->removeItem(item);
            }
            graphics_->addItem(item);
        }
        if (node.contentDirty_) {
            node.contentDirty_ = false;
            item->refreshContent();
        }
        if (item->transform() != world) {
            item->setTransform(world);
        }
        item->setOpacity(std::clamp(alpha, 0.0, 1.0));
        // Tree order breaks ties between equal depths, so drawing is stable from frame to frame.
        item->setZValue(z + order * 1e-6);
        item->setVisible(!hidden && alpha > 0);
        ++order;
    }
    for (const auto& child : node.children_) {
        syncNode(*child, world, alpha, z, hidden, order);
    }
}

QImage SpriteScene::render(QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    image.fill(Qt::transparent);
    if (size_.isEmpty()) {
        return image;
    }
    syncGraphics();
    const QSizeF fitted = size_.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target(
        QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted);
    QPainter painter(&image);
    if (background_.alpha() > 0) {
        painter.fillRect(target, background_);
    }
    // Drawn at this render's own scale; a view that shows the scene keeps its own.
    const double shown = pixelsPerPoint_;
    pixelsPerPoint_ = fitted.width() / size_.width();
    graphics_->render(&painter, target, QRectF(QPointF(0, 0), size_), Qt::KeepAspectRatio);
    pixelsPerPoint_ = shown;
    return image;
}

}  // namespace orvik
