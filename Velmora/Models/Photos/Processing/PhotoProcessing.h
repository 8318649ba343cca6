// The still-camera source's photo processing for the running application: finished photos are read from a
// folder's file names, and still files become photos through ManualPhotoProcessor. velmora installs it under
// StillsPhotoProcessingKey.
#pragma once

#include "Velmora/Models/Project/StillsPhotoProcessing.h"

namespace vlm {

class PhotoProcessing final : public StillsPhotoProcessing {
public:
    std::vector<GeneratedPhoto> photos(const std::filesystem::path& folder) const override;
    QCoro::Task<ManualPhotoResult> process(std::vector<ImportFileRef> files,
                                           std::optional<ImageRenderConfig> renderConfig,
                                           std::filesystem::path destination,
                                           std::shared_ptr<TYProgress> progress) override;
};

} // namespace vlm
