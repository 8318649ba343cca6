// Owns a jump's still-camera source: turns its files into finished photos, remembers where they were written,
// loads them, and keeps the names of the photos that must not be used (QR-card shots, photos staff deleted).
// Observable; main thread only.
#pragma once

#include "Velmora/Models/Project/StillsMediaSource.h"
#include "Velmora/Models/Project/StillsPhotoProcessing.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QObject>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class StillsSourceManager : public QObject, public HandlesQRInfo, public std::enable_shared_from_this<StillsSourceManager> {
    Q_OBJECT

public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { photoProcessingFailed };
        // With the processor's own error, for whoever tells staff why.
        explicit Fail(Case c, std::exception_ptr cause = nullptr)
            : std::runtime_error("Photo processing failed"), m_case(c), m_cause(std::move(cause)) {}
        Case kind() const { return m_case; }
        const std::exception_ptr& cause() const { return m_cause; }

    private:
        Case m_case;
        std::exception_ptr m_cause;
    };

    static std::shared_ptr<StillsSourceManager> make(std::shared_ptr<StillsMediaSource> source);

    // {"source" (or null), "deletedPhotos"}.
    nlohmann::json toJson() const;
    // "deletedPhotos" is required; a missing, null or unreadable source only loses the source. An unreadable
    // one is written back as it was read until a new source is set.
    static std::shared_ptr<StillsSourceManager> fromJson(const nlohmann::json& json);

    const std::shared_ptr<StillsMediaSource>& source() const { return m_source; }
    void setSource(std::shared_ptr<StillsMediaSource> v);
    const std::optional<std::filesystem::path>& extractedPhotoDirectory() const { return m_extractedPhotoDirectory; }
    void setExtractedPhotoDirectory(std::optional<std::filesystem::path> v);
    const std::vector<GeneratedPhoto>& generatedPhotos() const { return m_generatedPhotos; }
    void setGeneratedPhotos(std::vector<GeneratedPhoto> v);
    const std::set<std::string>& deletedPhotos() const { return m_deletedPhotos; }
    // Asks for a save after every assignment, equal or not.
    void setDeletedPhotos(std::set<std::string> v);
    void setRequestSave(std::function<void()> v) { m_requestSave = std::move(v); }

    // The generated photos without the deleted ones.
    std::vector<GeneratedPhoto> photos() const;
    // The stills' exit moment; without a still source, the exit of the first freefall clip of the matching
    // camera.
    std::optional<ClipTime> exitClipTime(const VideoSourcesRef& videoSources, StillsCameraType camera) const;
    QCoro::Task<void> loadPhotos();
    // Throws CancellationError or Fail(photoProcessingFailed).
    QCoro::Task<void> generatePhotosFromStills(std::filesystem::path directory,
                                               std::optional<ImageRenderConfig> renderConfig,
                                               std::shared_ptr<TYProgress> progress);
    void add(const std::vector<ImportFileRef>& files);

    // The source's search and information.
    QCoro::Task<void> findQRInfo() override;
    std::optional<QRInfo> qrInfo() const override;

signals:
    void sourceChanged();
    void extractedPhotoDirectoryChanged();
    void generatedPhotosChanged();
    void deletedPhotosChanged();

private:
    explicit StillsSourceManager(std::shared_ptr<StillsMediaSource> source) : m_source(std::move(source)) {}

    std::shared_ptr<StillsMediaSource> m_source;
    std::shared_ptr<const nlohmann::json> m_unreadableSource;
    std::optional<std::filesystem::path> m_extractedPhotoDirectory;
    std::vector<GeneratedPhoto> m_generatedPhotos;
    std::set<std::string> m_deletedPhotos;
    std::function<void()> m_requestSave;
};

} // namespace vlm
