// One project row of the Mission Control list for velmora-screenshots, pictured in each state it changes into
// while it is shown: the filmers' list arriving and going, the pipeline's lines, the line of movies made without
// music coming and going, a change the disk did not take, every step listed, a narrow and a wide window.
#pragma once

#include "Velmora/Features/App/VelmoraApp.h"

#include <QImage>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <string>

namespace vlm::screenshots {

// `write` stores one picture under its name; `wait` lets the window lay itself out.
void projectRow(VelmoraApp& shell, QQuickWindow& window, const std::function<void(const QString&, const QImage&)>& write,
                const std::function<void(int)>& wait, const std::function<void(const std::string&)>& failed);

} // namespace vlm::screenshots
