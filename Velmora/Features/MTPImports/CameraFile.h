// One media file on a camera: what the camera reports about it, and its copy into a folder (proven by size)
// and its deletion, both through its camera, which it does not keep alive.
#pragma once

#include "Platform/Camera/CameraDevice.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class Camera;

class CameraFile : public std::enable_shared_from_this<CameraFile> {
public:
    static constexpr std::uint64_t maximumSize = 4'294'967'296ULL; // 4 GiB

    CameraFile(const CameraObject& object, std::string path, std::weak_ptr<Camera> camera);

    const std::string& id() const { return m_id; }
    const std::string& name() const { return m_name; }
    std::uint64_t size() const { return m_size; }
    std::uint32_t handle() const { return m_handle; }
    std::uint32_t parent() const { return m_parent; }
    const std::optional<std::chrono::system_clock::time_point>& modificationDate() const { return m_modified; }
    std::shared_ptr<Camera> camera() const { return m_camera.lock(); }

    QCoro::Task<void> copy(std::filesystem::path destination);
    QCoro::Task<void> remove();

private:
    std::string m_id;
    std::string m_name;
    std::uint64_t m_size;
    std::uint32_t m_handle;
    std::uint32_t m_parent;
    std::optional<std::chrono::system_clock::time_point> m_modified;
    std::weak_ptr<Camera> m_camera;
};

} // namespace vlm
