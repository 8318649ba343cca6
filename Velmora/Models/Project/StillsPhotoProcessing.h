// What the still-camera source needs of the photo code: the finished photos of a folder and the processor
// that turns still files into finished photos. velmora installs the photo package's PhotoProcessing under
// this key; without it (tools, previews, tests that install no fake) a folder holds no photos and processing
// reports that it is unavailable.
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "TYHelpers/NotInstalled.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Project/ClipTime.h"

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

struct ManualPhotoResult {
    std::optional<ClipTime> exit;
    // File names, without extension, of the finished photos that show the filmer's QR card.
    std::set<std::string> qrCodeFiles;
};

class StillsPhotoProcessing {
public:
    virtual ~StillsPhotoProcessing() = default;
    // The finished photos of a folder; none when there are none. Any thread; never fails.
    virtual std::vector<GeneratedPhoto> photos(const std::filesystem::path& folder) const = 0;
    // Writes the finished photos of the stills into the destination; throws CancellationError or another error.
    virtual QCoro::Task<ManualPhotoResult> process(std::vector<ImportFileRef> files,
                                                   std::optional<ImageRenderConfig> renderConfig,
                                                   std::filesystem::path destination,
                                                   std::shared_ptr<TYProgress> progress) = 0;
};

class UnavailablePhotoProcessing final : public StillsPhotoProcessing {
public:
    std::vector<GeneratedPhoto> photos(const std::filesystem::path&) const override { return {}; }
    QCoro::Task<ManualPhotoResult> process(std::vector<ImportFileRef>, std::optional<ImageRenderConfig>,
                                           std::filesystem::path, std::shared_ptr<TYProgress>) override {
        throw std::runtime_error("Photo processing is not available");
        co_return ManualPhotoResult{};
    }
};

// Live: PhotoProcessing, installed by LiveServices; tests and previews: no photos, processing unavailable.
struct StillsPhotoProcessingKey {
    using Value = std::shared_ptr<StillsPhotoProcessing>;
    static Value liveValue() {
        return notInstalled<Value>("StillsPhotoProcessingKey",
                                                 std::make_shared<UnavailablePhotoProcessing>());
    }
    static Value previewValue() { return std::make_shared<UnavailablePhotoProcessing>(); }
    static Value testValue() { return std::make_shared<UnavailablePhotoProcessing>(); }
};

} // namespace vlm
