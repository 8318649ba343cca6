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

} // namespace vlm::screenshots
