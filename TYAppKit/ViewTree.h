// Walking and printing object trees (QML items, QObjects): all descendants in the order the windows expect
// (direct children first, then each child's own descendants), and a one-line-per-node dump for debugging.
#pragma once

#include <QObject>
#include <QPainter>

#include <functional>
#include <vector>

namespace vlm {

// First the direct children in order, then, for each direct child in order, its own descendants.
template <class Node, class ChildrenOf>
std::vector<Node*> recursiveChildren(Node* node, ChildrenOf&& childrenOf) {
    std::vector<Node*> out;
    const auto direct = childrenOf(node);
    out.insert(out.end(), direct.begin(), direct.end());
    for (Node* child : direct) {
        const auto deeper = recursiveChildren(child, childrenOf);
        out.insert(out.end(), deeper.begin(), deeper.end());
    }
    return out;
}
std::vector<QObject*> recursiveChildren(QObject* object);

// Saves the painter's state, runs fn, restores it; nothing without a painter.
void protectContext(QPainter* painter, const std::function<void(QPainter&)>& fn);

} // namespace vlm
