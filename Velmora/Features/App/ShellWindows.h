// Registers the shell's types with QML, exposes the application object as the singleton "App" of the module
// "Velmora.Shell" and loads the Mission Control window (Qt Quick Controls 2, Fusion style: one style for the
// whole application, following the desktop's light or dark palette). Main thread.
#pragma once

#include <QQmlApplicationEngine>

namespace vlm {

class VelmoraApp;

namespace shellWindows {

// Before the first QML engine: the Fusion style.
void chooseStyle();
void registerTypes(VelmoraApp* app);
// Loads qrc:/shell/Main.qml; false when the window could not be made.
bool load(QQmlApplicationEngine& engine);
// The application's first half of start-up, the types and the window, in that order.
bool open(VelmoraApp& app, QQmlApplicationEngine& engine);

} // namespace shellWindows

} // namespace vlm
