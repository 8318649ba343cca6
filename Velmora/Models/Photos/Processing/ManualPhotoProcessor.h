// Turns a still camera's files into the project's finished photos: scores each from its image analysis,
// orders them by file name, lays them on one timeline from their capture dates, finds the freefall (and the
// exit) in the scene labels, picks featured photos and one merch-store photo, thins very large sets, and
// writes every kept photo colour-corrected and branded under its photo file name. The marker
// "vlm_photos_generated" is written last and never over missing photos: a photo that cannot be written fails
// the run. One processor per run; made and awaited on the main thread, files read and written on worker pools.
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Photos/Processing/ManualPhoto.h"
#include "Velmora/Models/Photos/Processing/PhotoWork.h"
#include "Velmora/Models/Project/ClipTime.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class ManualPhotoProcessor {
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

    static constexpr std::int64_t freefallClipIndex = 5;
    static constexpr std::int64_t postFreefallClipIndex = 9;

    // Without a configuration the photos are not colour-adjusted and the logo follows the user setting; with
    // one, its picture values adjust them and its watermark switch decides the logo. A null progress gets a
    // node of its own. Main thread.
    ManualPhotoProcessor(std::vector<ImportFileRef> files, std::optional<ImageRenderConfig> renderConfig,
                         std::filesystem::path destination, std::shared_ptr<TYProgress> progress,
                         CancellationToken token = {});
    ManualPhotoProcessor(const ManualPhotoProcessor&) = delete;
    ManualPhotoProcessor& operator=(const ManualPhotoProcessor&) = delete;

    // Empties and fills the destination; returns the exit moment found. Main thread; the caller keeps the
    // processor alive until it ends. Throws std::filesystem::filesystem_error when the folder cannot be made,
    // Fail(photoWriteFailed) when a photo could not be written, CancellationError when cancelled.
    QCoro::Task<std::optional<ClipTime>> process();
    // Names (without extension) of the photos that show a QR card.
    std::set<std::string> qrCodeFiles() const;

    // The steps of process(), in its order.
    QCoro::Task<void> loadPhotos();
    QCoro::Task<void> assignTimes();
    void makeTimesUnique();
    void classifyFreefall();
    void skipIfTooMany();
    void markFeatured();
    void markMerchStore();
    QCoro::Task<void> writeAll();

    // Timeline seconds of photos with these capture dates (seconds since 1970, none when unknown), in order.
    static std::vector<double> timeline(const std::vector<std::optional<double>>& dates);

    std::vector<std::shared_ptr<ManualPhoto>>& photos() { return m_photos; }
    const std::optional<double>& firstFreefallTime() const { return m_firstFreefallTime; }
    const std::optional<ClipTime>& exit() const { return m_exit; }
    const PhotoBranding& branding() const { return m_branding; }
    const std::shared_ptr<TYProgress>& progress() const { return m_progress; }

private:
    std::vector<ImportFileRef> m_files;
    std::optional<ImageRenderConfig> m_renderConfig;
    std::filesystem::path m_destination;
    std::shared_ptr<TYProgress> m_progress;
    CancellationToken m_token;
    PhotoBranding m_branding;
    std::optional<double> m_firstFreefallTime;
    std::optional<ClipTime> m_exit;
    std::vector<std::shared_ptr<ManualPhoto>> m_photos;
};

} // namespace vlm
