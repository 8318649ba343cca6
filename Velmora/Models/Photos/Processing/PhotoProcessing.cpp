/*
 * Serves both photo requests by delegation: reading a folder goes straight to GeneratedPhoto,
 * while making photos builds one processor per call and packs its exit moment and QR file names
 * into one result.
 */
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"

#include "Velmora/Models/Photos/Processing/ManualPhotoProcessor.h"

namespace vlm {

std::vector<GeneratedPhoto> PhotoProcessing::photos(const std::filesystem::path& folder) const {
    return GeneratedPhoto::photos(folder, false);
}

QCoro::Task<ManualPhotoResult> PhotoProcessing::process(std::vector<ImportFileRef> files,
                                                        std::optional<ImageRenderConfig> renderConfig,
                                                        std::filesystem::path destination,
                                                        std::shared_ptr<TYProgress> progress) {
    ManualPhotoProcessor processor(std::move(files), std::move(renderConfig), std::move(destination), std::move(progress));
    // The processor lives in this coroutine's frame, so it outlasts the awaited run. An exception
    // from the run passes to the awaiting caller, and the QR names are then not read.
    auto run = processor.process();
    ManualPhotoResult result;
    result.exit = co_await std::move(run);
    result.qrCodeFiles = processor.qrCodeFiles();
    co_return result;
}

} // namespace vlm
