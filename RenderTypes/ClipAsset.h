// The media asset of a plan clip: made without touching the file; the file is probed on the first load()
// and the result kept, so the steps that share a clip probe it once. Thread-safe.
#pragma once

#include "Platform/Media/MediaAsset.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace vlm {

class ClipAsset {
public:
    explicit ClipAsset(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }
    // Throws what MediaAsset::load throws; a failed load is tried again by the next call.
    const MediaAsset& load() const {
        std::lock_guard lock(m_mutex);
        if (!m_asset)
            m_asset.emplace(MediaAsset::load(m_path));
        return *m_asset;
    }
    bool isLoaded() const {
        std::lock_guard lock(m_mutex);
        return m_asset.has_value();
    }

private:
    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    mutable std::optional<MediaAsset> m_asset;
};

} // namespace vlm
