/*
 * Copies the bundled picture to a real file and passes that file's URI to a setter, by default the
 * one that calls the desktop portal over D-Bus. Errors travel as optional text, where empty means
 * success, and end in the log.
 */
#include "Velmora/Features/App/DesktopBackground.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "VLMAPI/DataFolders.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace vlm::desktopBackground {

std::optional<QString> setThroughPortal(const QString& fileUri) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus");
    QDBusInterface portal(QStringLiteral("org.freedesktop.portal.Desktop"),
                          QStringLiteral("/org/freedesktop/portal/desktop"),
                          QStringLiteral("org.freedesktop.portal.Wallpaper"), bus);
    if (!portal.isValid())
        return QStringLiteral("no wallpaper portal (%1)").arg(portal.lastError().message());
    // The call blocks the calling thread, so the wait for an answer is limited to 5000 ms.
    portal.setTimeout(5000);
    const QVariantMap options{{QStringLiteral("show-preview"), false},
                              {QStringLiteral("set-on"), QStringLiteral("background")}};
    // The answer is the request's handle; the desktop applies the picture afterwards.
    const QDBusMessage reply = portal.call(QStringLiteral("SetWallpaperURI"), QString(), fileUri, options);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage();
    // Success means that the portal accepted the request, not that the picture is already visible.
    return std::nullopt;
}

void set(const QString& resource, const Setter& setter) {
    QFile picture(resource);
    if (!picture.open(QIODevice::ReadOnly)) {
        VLM_LOGE("DesktopBackground: desktop.png not found in bundle");
        // Leaves before anything is written, so an existing desktop.png stays and no line per
        // screen is logged.
        return;
    }
    std::optional<QString> error;
    const auto file = DataFolders::velmora() / "desktop.png";
    try {
        // The file has to be complete before the setter runs, because the desktop reads it by its
        // URI. A failed write throws, which skips the setter.
        writeFileAtomically(file, picture.readAll());
        error = setter(QUrl::fromLocalFile(QString::fromStdString(file.string())).toString());
    } catch (const std::exception& e) {
        // Exceptions become the same kind of error text the setter returns, so both failures are
        // logged alike below.
        error = QString::fromUtf8(e.what());
    }
    // The portal sets the picture on every screen at once; the log keeps one line per screen.
    for (const auto* screen : QGuiApplication::screens()) {
        const auto name = screen->name().toStdString();
        if (error)
            VLM_LOGE("DesktopBackground: failed for screen " + name + ": " + error->toStdString());
        else
            VLM_LOGI("DesktopBackground: set on screen " + name);
    }
}

} // namespace vlm::desktopBackground
