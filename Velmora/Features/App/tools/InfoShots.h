// The info column's shots for velmora-screenshots: the boxes, the support group, the delete, refusal and merge
// sheets, the booking sheet and the photo viewer, on the fixture projects the window already shows.
#pragma once

#include "Velmora/Features/App/VelmoraApp.h"

#include <QQuickWindow>
#include <QString>

#include <functional>

namespace vlm::screenshots {

void infoColumn(VelmoraApp& shell, QQuickWindow& window, const std::function<void(const QString&)>& shot,
                const std::function<void(const std::string&)>& failed);

// The window as it is, shot at its smallest size ("<name>-smallest") and at 1600x1000 ("<name>-1600x1000"), then
// given its size back; `wait` lets it lay itself out.
inline void sizeShots(QQuickWindow& window, const QString& name, const std::function<void(const QString&)>& shot,
                      const std::function<void(int)>& wait) {
    const QSize before = window.size();
    window.resize(window.minimumWidth(), window.minimumHeight());
    wait(800);
    shot(name + "-smallest");
    window.resize(1600, 1000);
    wait(800);
    shot(name + "-1600x1000");
    window.resize(before);
    wait(300);
}

} // namespace vlm::screenshots
