// Turns a project's video clips into its photos: each clip's moments are chosen by GeneratedPhotoSelector,
// their frames grabbed exactly (at most 2702 x 2702), colour-corrected, turned, branded and written with their
// side files into the photos folder; then "photos.json" (every requested photo) and, last, the marker
// "vlm_photos_generated" that tells the photos step the folder is complete. The marker is never written over
// missing photos: a photo that cannot be written fails the run.
// One extractor per run. Created and awaited on the main thread; the caller keeps it alive until extract()
// has finished. Grabbing and encoding run on worker pools.
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Photos/PhotoExtractionRequest.h"
#include "Velmora/Models/Photos/Processing/PhotoWork.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vlm {

inline constexpr const char* photosGeneratedMarker = "vlm_photos_generated";
inline constexpr const char* noLogoMarker = "vlm_no_logo";
inline constexpr const char* photosListFile = "photos.json";

class GeneratedPhotoExtractor {
public:
    class Fail : public PhotoWritesFailed {
    public:
        enum class Case { photoWriteFailed };
        Fail(Case c, const std::string& text, std::size_t count, int posixCode)
            : PhotoWritesFailed(text, count, posixCode), m_case(c) {}
        Case failCase() const { return m_case; }

    private:
        Case m_case;
    };

    // Without a configuration the current picture settings apply. The logo follows the configuration's
    // watermark switch when one is given, else the user setting. Main thread.
    GeneratedPhotoExtractor(ClipList clips, std::optional<ImageRenderConfig> renderConfig,
                            std::filesystem::path photosPath);
    ~GeneratedPhotoExtractor();
    GeneratedPhotoExtractor(const GeneratedPhotoExtractor&) = delete;
    GeneratedPhotoExtractor& operator=(const GeneratedPhotoExtractor&) = delete;

    // Required units: photos requested so far; done units: frames delivered so far.
    const std::shared_ptr<TYProgress>& progress() const { return m_progress; }

    // With clearingFolder the folder is emptied first; clip i is numbered i + clipIndexOffset. Main thread.
    // Throws CancellationError when the token is cancelled (nothing more is written), Fail(photoWriteFailed)
    // when a photo could not be written, and std::filesystem::filesystem_error when the folder cannot be
    // made or "photos.json" not written. In each failing case the marker stays unwritten.
    QCoro::Task<void> extract(bool clearingFolder, std::int64_t clipIndexOffset, CancellationToken token = {});

    // Every request of the run, one block per clip in the order the clips' selections finished.
    const std::vector<PhotoExtractionRequest>& allPhotoRequests() const { return m_allPhotoRequests; }
    const ImageRenderConfig& renderConfig() const { return m_renderConfig; }
    const PhotoBranding& branding() const { return m_branding; }

private:
    struct Run;
    void add(const std::vector<PhotoExtractionRequest>& requests);
    QCoro::Task<void> extractClip(ClipRef clip, std::int64_t clipIndex, CameraType camera,
                                  std::shared_ptr<Run> run, std::string fileKey);
    QCoro::Task<void> extractThumbnails(ClipRef clip, std::vector<PhotoExtractionRequest> selection,
                                        std::shared_ptr<Run> run);

    ClipList m_clips;
    ImageRenderConfig m_renderConfig;
    std::filesystem::path m_photosPath;
    PhotoBranding m_branding;
    std::shared_ptr<TYProgress> m_progress;
    std::int64_t m_thumbnailsExpected = 0;
    std::vector<PhotoExtractionRequest> m_allPhotoRequests;
};

} // namespace vlm
