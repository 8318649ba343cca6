// A jump's one or two camera sources: which is primary, questions across both cameras, the perspectives that
// render planning receives, passes over all clips, the freefall synchronisation and the info files of an
// approved jump. Observable; main thread only; shared by pointer (make...).
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "RenderTypes/Perspectives.h"
#include "RenderTypes/RenderType.h"
#include "VLMAPI/Booking.h"
#include "Velmora/Models/Clip/ClipDuplicateHandler.h"
#include "Velmora/Models/Components/QRInfo.h"
#include "Velmora/Models/Project/ProjectError.h"
#include "Velmora/Models/Project/VideoMediaSource.h"

#include <QObject>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class VideoSources : public QObject,
                     public ClipDuplicateHandler,
                     public HandlesQRInfo,
                     public std::enable_shared_from_this<VideoSources> {
    Q_OBJECT

public:
    using SourceList = std::vector<VideoMediaSourceRef>;

    // What the info files of an approved jump read of its project.
    struct ApprovedProject {
        bool favourite = false;
        std::optional<std::int64_t> filmerSelfieId;
        std::optional<std::int64_t> filmerVideographerId;
    };

    // One or two sources, most clips first (equal counts keep their order), freefalls synchronised; none with
    // the line "Unexpected source count: N" for any other count.
    static std::shared_ptr<VideoSources> make(SourceList sources);
    // A deep copy for a rendered-information record.
    static std::shared_ptr<VideoSources> makeCopy(const VideoSources& other);

    // {"sources", "manuallySetPrimary"}.
    nlohmann::json toJson() const;
    // Throws DecodeError; neither sorts, counts nor synchronises.
    static std::shared_ptr<VideoSources> fromJson(const nlohmann::json& json);
    // fromJson in two steps, as Clip::readRecord and Clip::fromRecord: none for anything unusual.
    struct Record {
        std::vector<VideoMediaSource::Record> sources;
        bool manuallySetPrimary;
    };
    static std::optional<Record> readRecord(const simdjson::dom::element& element);
    static std::shared_ptr<VideoSources> fromRecord(Record record);

    const SourceList& sources() const { return m_sources; }
    // Announced when the list differs element by element.
    void setSources(SourceList v);
    bool manuallySetPrimary() const { return m_manuallySetPrimary; }
    void setManuallySetPrimary(bool v);

    // Every source's clips, sources and clips in order: a copy, so a walk over it survives edits of the lists.
    ClipList allClips() const;
    // Clips whose file analysis is undetermined or failed, sources and clips in order.
    ClipList clipsNeedingAnalysis() const;
    // Loads cached analyses for files without one; never starts an analysis.
    QCoro::Task<void> loadAnalysis();
    void sortPrimaryFirst();
    // Per camera, the filmer named by a source's QR card when the bookings provider knows the filmer.
    std::map<CameraType, std::int64_t> qrFilmerIds() const;
    std::vector<ImportFileRef> importFiles() const;
    // Each source's markMissingClips, one after another.
    QCoro::Task<void> markMissingClips();
    // Missing clips whose files are back (their own, not another file) get their type back, and are returned; a
    // file still gone changes nothing. A present clip whose file was written or renamed over since it was last
    // seen and is not the one imported (by its MD5) is made missing.
    QCoro::Task<ClipList> restoreClipsWhoseFilesAreBack();
    // Discards every clip file's analysis, all at once.
    QCoro::Task<void> refreshFileStates();
    // Every clip back to undetermined, then positioned again, one after another.
    QCoro::Task<void> resetClipTypes();
    // Removes the first equal source; observers hear of it even when none was equal.
    void remove(const VideoMediaSourceRef& source);
    bool hasBothCameraTypes() const;
    bool hasDuplicateCameraTypes() const;
    // Gives both freefall clips the same freefall length, the preferred clip's when given.
    void syncFreefallPoints(const ClipRef& preferring);
    QCoro::Task<ClipRef> duplicate(ClipRef clip, ClipDuplicateType kind) override;
    void remove(const ClipRef& clip) override;

    // selfie (one handcam), videographer (one videographer) or both; none when the last source was removed.
    std::optional<RenderSource> renderSource() const;
    // The renders of the project; with no sources, none (the project reports the missing footage instead).
    std::vector<RenderType> renderTypes(const std::optional<Booking>& booking) const;
    // The renders offered to viewers on the local network.
    std::vector<RenderType> availableRenderKinds(const std::optional<Booking>& booking) const;
    // The validation problem of a project whose sources hold no footage ("No clips in project"), else none.
    std::optional<ProjectError> footageProblem() const;

    // Works out the info files' names now and writes them on a worker of their own; nobody needs to wait.
    QCoro::Task<void> writeInfoFiles(ApprovedProject project, std::optional<Booking> booking);
    // Blocks until the info-file writes started so far have ended.
    static void waitForInfoFileWrites();

    std::optional<CameraType> firstCameraType() const;
    std::optional<CameraInfo> firstCameraInfo() const;
    Perspectives perspectives() const;

    // Nothing calls these on the pair of sources: no search, no information of its own.
    QCoro::Task<void> findQRInfo() override { co_return; }
    std::optional<QRInfo> qrInfo() const override { return std::nullopt; }

    // Equal sources, element by element.
    bool equals(const VideoSources& other) const;

signals:
    void sourcesChanged();
    void manuallySetPrimaryChanged();

private:
    VideoSources();
    void storeSources(SourceList v, bool alwaysAnnounce);

    SourceList m_sources;
    bool m_manuallySetPrimary = false;
    std::shared_ptr<DZInfoProvider> m_dzInfoProvider;
    std::shared_ptr<DownloadClipProvider> m_downloadClipProvider;
};

using VideoSourcesRef = std::shared_ptr<VideoSources>;

} // namespace vlm
