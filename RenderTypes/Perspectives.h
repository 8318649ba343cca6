// The clips of each camera of a jump, handed to the render planner with the provider of the dropzone's
// downloaded intro and outro clips. Lives only inside the application.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/Clipish.h"
#include "RenderTypes/IdentityAsset.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace vlm {

class DownloadClipProvider {
public:
    virtual ~DownloadClipProvider() = default;
    // The clip of that dropzone asset once it is present locally, or nothing.
    virtual QCoro::Task<std::shared_ptr<Clipish>> downloadedClip(IdentityAsset asset) = 0;
};

class Perspectives {
public:
    struct Perspective {
        CameraType camera;
        ClipishList clips;
        bool primary = false;
    };

    Perspectives(std::vector<Perspective> sources, std::shared_ptr<DownloadClipProvider> downloadClipProvider)
        : m_perspectives(std::move(sources)), m_downloadClipProvider(std::move(downloadClipProvider)) {}

    const std::vector<Perspective>& perspectives() const { return m_perspectives; }
    const std::shared_ptr<DownloadClipProvider>& downloadClipProvider() const { return m_downloadClipProvider; }

    // The clips of the first entry of that camera, or none.
    ClipishList clips(CameraType camera) const {
        for (const auto& p : m_perspectives)
            if (p.camera == camera)
                return p.clips;
        return {};
    }

private:
    std::vector<Perspective> m_perspectives;
    std::shared_ptr<DownloadClipProvider> m_downloadClipProvider;
};

} // namespace vlm
