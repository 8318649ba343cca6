/*
 * Carries out copy and deletion by locking the weak camera reference and handing the work to that
 * camera. The locked pointer is held across the wait, so the camera outlives the operation.
 */
#include "Velmora/Features/MTPImports/CameraFile.h"

#include "Platform/Log/Log.h"
#include "Velmora/Features/MTPImports/Camera.h"

#include <fmt/format.h>

namespace vlm {

// A negative reported size becomes 0, which the importer refuses. Two nameless files both become
// "Unknown" and so count as duplicates there.
CameraFile::CameraFile(const CameraObject& object, std::string path, std::weak_ptr<Camera> camera)
    : m_id(std::move(path)), m_name(object.name.empty() ? "Unknown" : object.name),
      m_size(object.size > 0 ? std::uint64_t(object.size) : 0), m_handle(object.handle), m_parent(object.parent),
      m_modified(object.modificationDate), m_camera(std::move(camera)) {}

QCoro::Task<void> CameraFile::copy(std::filesystem::path destination) {
    auto camera = m_camera.lock();
    if (!camera)
        throw DAVeviError::noActiveSession();
    // Exactly 4,294,967,296 bytes still passes; one byte more is refused before any transfer
    // starts.
    if (m_size > maximumSize)
        throw DAVeviError::fileOversize(m_name);
    VLM_LOGI(fmt::format("CameraFile.copy starting: {} expectedSize={} destination={}", m_name, m_size,
                         destination.string()));
    auto download = camera->performDownload(shared_from_this(), destination);
    co_await std::move(download);
    // The download must land under m_name in the folder, since that is the path measured here.
    const auto target = destination / m_name;
    const auto actual = std::filesystem::file_size(target); // throws when the attributes can't be read
    VLM_LOGI(fmt::format("CameraFile.copy finished: {} expectedSize={} actualSize={} path={}", m_name, m_size, actual,
                         target.string()));
    if (actual == m_size)
        co_return;
    VLM_LOGE(fmt::format("CameraFile.copy size mismatch: {} expectedSize={} actualSize={} path={}", m_name, m_size,
                         actual, target.string()));
    throw DAVeviError::fileSizeMismatch(m_size, actual);
}

QCoro::Task<void> CameraFile::remove() {
    auto camera = m_camera.lock();
    if (!camera)
        throw DAVeviError::noActiveSession();
    auto deletion = camera->performDelete(shared_from_this());
    co_await std::move(deletion);
}

} // namespace vlm
