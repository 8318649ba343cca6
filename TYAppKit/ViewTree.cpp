/*
 * Applies the header's tree walk to QObject children, and runs a painting callback between a
 * matching save and restore.
 */
#include "TYAppKit/ViewTree.h"

namespace vlm {

std::vector<QObject*> recursiveChildren(QObject* object) {
    return recursiveChildren(object, [](QObject* o) {
        const auto list = o->children();
        return std::vector<QObject*>(list.begin(), list.end());
    });
}

void protectContext(QPainter* painter, const std::function<void(QPainter&)>& fn) {
    // An inactive painter has no state to save, so fn is not run at all.
    if (!painter || !painter->isActive())
        return;
    painter->save();
    fn(*painter);
    painter->restore();
}

} // namespace vlm
