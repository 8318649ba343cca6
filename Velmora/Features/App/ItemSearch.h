// Finding a named item in a window's item tree, popups included, for the screenshot tool, the benches and the
// window tests: one search for all of them. Main thread.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

namespace vlm::itemSearch {

// The first item of that object name below `root` (itself included); only visible ones when `visibleOnly`.
inline QQuickItem* below(QQuickItem* root, const QString& name, bool visibleOnly = true) {
    if (!root)
        return nullptr;
    if (root->objectName() == name && (!visibleOnly || root->isVisible()))
        return root;
    for (auto* child : root->childItems())
        if (auto* found = below(child, name, visibleOnly))
            return found;
    return nullptr;
}

// Searched in the content, then in every item of the window (popups hang in the overlay, beside the content).
inline QQuickItem* inWindow(QQuickWindow& window, const QString& name, bool visibleOnly = true) {
    if (auto* found = below(window.contentItem(), name, visibleOnly))
        return found;
    for (auto* child : window.findChildren<QQuickItem*>())
        if (auto* found = below(child, name, visibleOnly))
            return found;
    return nullptr;
}

// Where an item lies in its window's scene: its own box, mapped.
inline QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

} // namespace vlm::itemSearch
