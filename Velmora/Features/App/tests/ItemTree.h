// Finding a window's items by name: delegates and popups hang in the item tree, not always in the object tree.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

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

// The visible item of that name under a visible parent (several tabs may each have one, only one is shown);
// popups are looked for among the window's other top items.
inline QQuickItem* shownItemNamed(QQuickWindow* window, const QString& name) {
    struct Walk {
        const QString& name;
        QQuickItem* operator()(QQuickItem* it) const {
            if (!it || !it->isVisible())
                return nullptr;
            if (it->objectName() == name)
                return it;
            for (auto* child : it->childItems())
                if (auto* found = (*this)(child))
                    return found;
            return nullptr;
        }
    } walk{name};
    if (auto* found = walk(window->contentItem()))
        return found;
    for (auto* child : window->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* found = walk(child))
            return found;
    return nullptr;
}

// Shown in the window's overlay: a tooltip (or another popup's text) with that text.
inline bool tooltipShown(QQuickWindow* window, const QString& text) {
    std::function<bool(QQuickItem*, bool)> walk = [&](QQuickItem* it, bool inPopup) {
        if (!it || !it->isVisible())
            return false;
        inPopup = inPopup || it->inherits("QQuickPopupItem");
        if (inPopup && it->property("text").toString() == text)
            return true;
        for (auto* child : it->childItems())
            if (walk(child, inPopup))
                return true;
        return false;
    };
    for (auto* top : window->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly))
        if (walk(top, false))
            return true;
    return walk(window->contentItem(), false);
}

// The first status line's title as drawn in the first project row: empty without a row, "-" for a row that
// draws no status line.
inline QString drawnRowStatus(QQuickWindow* window) {
    auto* row = itemNamed(window->contentItem(), QStringLiteral("projectRow_0"));
    if (!row)
        return {};
    auto* block = itemNamed(row, QStringLiteral("statusBlock"));
    if (!block)
        return QStringLiteral("-");
    for (auto* line : block->childItems())
        for (auto* label : line->childItems())
            if (label->isVisible() && label->inherits("QQuickLabel"))
                return label->property("text").toString();
    return QStringLiteral("-");
}

} // namespace vlm::test
