// Finding a window's items by name: delegates and popups hang in the item tree, not always in the object tree.
#pragma once

#include <QQuickItem>
#include <QString>

namespace vlm::test {

inline QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (auto* child : root->childItems())
        if (auto* found = itemNamed(child, name))
            return found;
    return nullptr;
}

} // namespace vlm::test
