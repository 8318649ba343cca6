// A view model replaced by a newer one: the views still bind to it until they hear of its successor, so it is
// deleted once the event loop is back, not while they read it. Main thread.
#pragma once

#include <QObject>

#include <memory>

namespace vlm {

template <class T>
void retire(std::unique_ptr<T> old) {
    if (old)
        old.release()->deleteLater();
}

} // namespace vlm
