// "Show in Finder" on Linux: asks the desktop's file manager (org.freedesktop.FileManager1 on the session
// bus) to show an item selected in its folder; without one answering, opens a folder item itself, else the
// item's folder, with the desktop's default handler. Reports nothing: a folder that cannot be shown is logged. Main thread.
#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <functional>

namespace vlm {

class FileReveal {
public:
    using Fallback = std::function<void(const std::filesystem::path& folder)>;

    // The session bus and QDesktopServices.
    FileReveal();
    FileReveal(QDBusConnection bus, Fallback fallback);
    // Hands every item to `shows` instead (a test's stand-in for the file manager).
    explicit FileReveal(std::function<void(const std::filesystem::path& item)> shows);

    void reveal(const std::filesystem::path& item) const;

private:
    QDBusConnection m_bus;
    Fallback m_fallback;
    std::function<void(const std::filesystem::path&)> m_shows;
};

} // namespace vlm
