// "Set Desktop Background": the application's picture "desktop.png" as the desktop's wallpaper, through the
// desktop portal (org.freedesktop.portal.Wallpaper, which GNOME and KDE provide on Debian 12). Without a
// portal nothing changes and the log says so; nothing is shown to the user. Main thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vlm::desktopBackground {

// Asks the desktop to use the picture at the file URI; the error text when it cannot.
using Setter = std::function<std::optional<QString>(const QString& fileUri)>;

// The portal's SetWallpaperURI on the session bus (background only, no preview dialog).
std::optional<QString> setThroughPortal(const QString& fileUri);

// Writes the picture resource beside the data ("<data folder>/desktop.png") and hands it to the setter; logs
// "DesktopBackground: set on screen <name>" or "DesktopBackground: failed for screen <name>: <error>" per
// screen, or "DesktopBackground: desktop.png not found in bundle" when the resource is missing.
void set(const QString& resource = QStringLiteral(":/shell/desktop.png"), const Setter& setter = setThroughPortal);

} // namespace vlm::desktopBackground
