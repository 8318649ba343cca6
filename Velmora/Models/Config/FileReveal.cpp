/*
 * Shows an item through the first route that applies: the injected function, then a blocking D-Bus
 * call, then the fallback, which gets a folder to open. A failed call is only logged and leads on
 * to the fallback.
 */
#include "Velmora/Models/Config/FileReveal.h"

#include "Platform/Log/Log.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

namespace vlm {

FileReveal::FileReveal()
    : FileReveal(QDBusConnection::sessionBus(), [](const std::filesystem::path& folder) {
          if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string()))))
              VLM_LOGE("Unable to open folder " + folder.string());
      }) {}

FileReveal::FileReveal(QDBusConnection bus, Fallback fallback) : m_bus(std::move(bus)), m_fallback(std::move(fallback)) {}

// The connection named "none" only fills the member: reveal() returns through m_shows before it
// looks at the bus or the empty fallback.
FileReveal::FileReveal(std::function<void(const std::filesystem::path& item)> shows)
    : m_bus(QStringLiteral("none")), m_shows(std::move(shows)) {}

void FileReveal::reveal(const std::filesystem::path& item) const {
    if (m_shows) {
        m_shows(item);
        return;
    }
    if (m_bus.isConnected()) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                   "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(QString::fromStdString(item.string())).toString()} << QString();
        // Holds the calling thread for up to 3000 ms; a timeout comes back as an error message and
        // so ends in the fallback.
        const auto reply = m_bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
        VLM_LOGI("No file manager answered (" + reply.errorMessage().toStdString() + "), opening the folder instead");
    }
    // Nothing can be shown selected: a folder is opened itself (its parent may hold dozens like it), a file its folder.
    std::error_code error;
    // With an error code, a missing item counts as no directory instead of throwing, so its parent
    // is opened.
    if (m_fallback)
        m_fallback(std::filesystem::is_directory(item, error) ? item : item.parent_path());
}

} // namespace vlm
