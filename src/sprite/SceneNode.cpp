/*
 * Maintains the node tree and steps the actions running in it. Adding and removing keep parent_
 * and children_ matched; parent_ is a bare pointer, so a parent that dies or is emptied clears it
 * in its children. Time flows down from advanceActions(), a node's own actions first, then its
 * children's.
 */
#include "sprite/SceneNode.h"

#include <QGraphicsScene>
#include <algorithm>

#include "sprite/NodeGraphicsItem.h"
#include "sprite/SpriteScene.h"

namespace orvik {

// Shared, so the list copy in advanceActions() keeps a runner alive while its own callback takes
// it off the node. The runner sees `removed` as its `cancelled` flag.
struct SceneNode::RunningAction {
    QString key;
    std::unique_ptr<detail::ActionRunner> runner;
    bool removed = false;
};

SceneNode::SceneNode() = default;

SceneNode::~SceneNode() {
    // Children that live on elsewhere leave the picture with this node.
    for (const auto& child : children_) {
        child->detachGraphics();
        child->parent_ = nullptr;
    }
    // The item removes itself from its QGraphicsScene as it is destroyed.
    item_.reset();
}

void SceneNode::paintContent(QPainter&) const {}

SpriteScene* SceneNode::scene() const {
    const SceneNode* node = this;
    while (node->parent_) {
        node = node->parent_;
    }
    return const_cast<SceneNode*>(node)->asScene();
}

void SceneNode::addChild(const std::shared_ptr<SceneNode>& child) {
    if (!child) {
        return;
    }
    // Refuses a node that is this one or an ancestor; a cycle would make the climb in scene()
    // endless.
    for (const SceneNode* up = this; up; up = up->parent_) {
        if (up == child.get()) {
            return;
        }
    }
    // `child` may refer to the very element that removeFromParent() erases, so a copy holds the
    // node meanwhile. Adding a node to its present parent moves it to the end.
    auto keep = child;
    keep->removeFromParent();
    keep->parent_ = this;
    children_.push_back(std::move(keep));
}

void SceneNode::removeFromParent() {
    SceneNode* parent = parent_;
    if (!parent) {
        return;
    }
    detachGraphics();
    parent_ = nullptr;
    auto& siblings = parent->children_;
    const auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it != siblings.end()) {
        // The erase may drop the last reference to this node; nothing below touches it any more.
        siblings.erase(it);
    }
}

void SceneNode::removeAllChildren() {
    auto old = std::move(children_);
    children_.clear();
    for (const auto& child : old) {
        child->detachGraphics();
        child->parent_ = nullptr;
    }
}

// Walks the whole subtree, because the items have no item parents and removing one leaves its
// descendants' items on view. The items themselves are kept.
void SceneNode::detachGraphics() {
    if (item_ && item_->scene()) {
        item_->scene()->removeItem(item_.get());
    }
    for (const auto& child : children_) {
        child->detachGraphics();
    }
}

void SceneNode::run(const SpriteAction& action, const QString& key) {
    if (!key.isEmpty()) {
        removeAction(key);
    }
    auto running = std::make_shared<RunningAction>();
    running->key = key;
    running->runner = action.start();
    actions_.push_back(std::move(running));
}

bool SceneNode::hasAction(const QString& key) const {
    return std::any_of(actions_.begin(), actions_.end(),
                       [&](const auto& a) { return !a->removed && a->key == key; });
}

bool SceneNode::hasActions() const {
    return !actions_.empty();
}

QStringList SceneNode::actionKeys() const {
    QStringList keys;
    for (const auto& a : actions_) {
        if (!a->removed) {
            keys << a->key;
        }
    }
    return keys;
}

// Stops at the first match, since run() keeps a non-empty key unique. An empty key cancels only
// the oldest action run without one.
void SceneNode::removeAction(const QString& key) {
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        if ((*it)->key == key) {
            (*it)->removed = true;
            actions_.erase(it);
            return;
        }
    }
}

void SceneNode::removeAllActions() {
    for (const auto& a : actions_) {
        a->removed = true;
    }
    actions_.clear();
}

void SceneNode::advanceActions(double dt) {
    // Callbacks may remove this node, its actions or its children while they run: hold on to what is being
    // stepped and walk copies of the lists.
    const auto self = weak_from_this().lock();
    if (!actions_.empty()) {
        // An action that a callback starts on this node is not in the copy, so it waits for the
        // next pass.
        const auto running = actions_;
        for (const auto& action : running) {
            if (action->removed) {
                continue;
            }
            if (action->runner->step(*this, dt, action->removed) >= 0 && !action->removed) {
                action->removed = true;
                std::erase(actions_, action);
            }
        }
    }
    if (!children_.empty()) {
        const auto children = children_;
        for (const auto& child : children) {
            // An earlier sibling's callback may have moved this child elsewhere or removed it; it
            // is then skipped.
            if (child->parent_ == this) {
                child->advanceActions(dt);
            }
        }
    }
}

}  // namespace orvik
