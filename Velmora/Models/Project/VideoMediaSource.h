// The footage of one camera within a jump: its clips in play order, the kind of camera, whether it tells the
// story (primary), the filmer card read from the footage and the camera's information. Keeps the canopy count
// and every clip's back-link current. Observable; main thread only; shared by pointer (make...).
#pragma once

#include "RenderTypes/CameraType.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipDuplicateHandler.h"
#include "Velmora/Models/Clip/VideoSourceInfoProvider.h"
#include "Velmora/Models/Components/CameraInfo.h"
#include "Velmora/Models/Components/QRInfo.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <QObject>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vlm {

class VideoMediaSource : public QObject,
                         public VideoSourceInfoProvider,
                         public ClipDuplicateHandler,
                         public HandlesQRInfo,
                         public std::enable_shared_from_this<VideoMediaSource> {
    Q_OBJECT

public:
    // A new source; its QR information comes from the first clip file whose QR state already holds a code
    // that parses (nothing is read or analysed).
    static std::shared_ptr<VideoMediaSource> make(CameraType cameraType, ClipList clips);
    // The snapshot copy: same id, camera type and primary flag, copied clips pointing to the copy, no QR or
    // camera information.
    static std::shared_ptr<VideoMediaSource> makeCopy(const VideoMediaSource& other);

    // {"cameraType", "clips", "cameraInfo", "qrInfo", "primary"}.
    nlohmann::json toJson() const;
    // Throws DecodeError; "cameraInfo" must be present (null allowed); a missing "primary" is read from the
    // older "onlyFreefall" (negated), true when both are missing.
    static std::shared_ptr<VideoMediaSource> fromJson(const nlohmann::json& json);
    // fromJson in two steps, as Clip::readRecord and Clip::fromRecord: none for anything unusual.
    struct Record {
        CameraType cameraType;
        std::vector<Clip::Record> clips;
        std::optional<CameraInfo> cameraInfo;
        std::optional<QRInfo> qrInfo;
        bool primary;
    };
    static std::optional<Record> readRecord(const simdjson::dom::element& element);
    static std::shared_ptr<VideoMediaSource> fromRecord(Record record);

    const QUuid& id() const { return m_id; }
    CameraType cameraType() const override { return m_cameraType; }
    void setCameraType(CameraType v);
    std::int64_t canopyClipCount() const override { return m_canopyClipCount; }
    void setCanopyClipCount(std::int64_t v);
    bool primary() const { return m_primary; }
    void setPrimary(bool v);
    std::optional<QRInfo> qrInfo() const override { return m_qrInfo; }
    // Always announced.
    void setQrInfo(std::optional<QRInfo> v);
    const ClipList& clips() const { return m_clips; }
    // Announced on a real change; the clips-changed hook runs after every assignment.
    void setClips(ClipList v);
    std::optional<CameraInfo> cameraInfo() const override { return m_cameraInfo; }
    // A clip that became skip no longer counts as a canopy clip; one whose file is back counts again.
    void clipMissingChanged() override;
    // Always announced.
    void setCameraInfo(std::optional<CameraInfo> v);
    bool didReorderClips() const { return m_didReorderClips; }
    void setDidReorderClips(bool v);

    // Reads the filmer card from the clips (analysing files when needed) and settles the camera type: the
    // card's, else the analysis' guess, else handcam.
    QCoro::Task<void> findQRInfo() override;
    // Recounts canopy clips, links every clip to this source and normalises it.
    void clipsDidChange();

    // Clip editing.
    QCoro::Task<void> setType(ClipType type, ClipRef clip);
    // Clips whose files are gone become missing and skip, missing clips whose files are back get their
    // type back; the canopy count follows.
    QCoro::Task<void> markMissingClips();
    QCoro::Task<ClipRef> duplicate(ClipRef clip, ClipDuplicateType kind) override;
    void remove(const ClipRef& clip) override;
    // Video files only; each becomes a regular, imported clip appended at the end.
    QCoro::Task<void> addFiles(std::vector<ImportFileRef> files);
    // The clips at `fromOffsets` land, in order, before the clip that stood at `toOffset` (count: the end).
    void moveClips(const std::set<int>& fromOffsets, int toOffset);
    // Clips in camera file order (CameraFileOrder.h); clears didReorderClips.
    void sortClipsByFileName();

    // Brand and model from the first clip's telemetry, size and frame rate from its video track; logs a
    // summary line.
    QCoro::Task<void> getCameraInfo();
    // The camera of one file: brand and model from its telemetry, size and frame rate from its video track;
    // what cannot be read stays unknown.
    static QCoro::Task<CameraInfo> readCameraInfo(std::filesystem::path path);

    // Same camera type, primary flag and clips; the id is not compared.
    bool equals(const VideoMediaSource& other) const;
    std::size_t hash() const;

signals:
    void idChanged();
    void cameraTypeChanged();
    void canopyClipCountChanged();
    void primaryChanged();
    void qrInfoChanged();
    void clipsChanged();
    void cameraInfoChanged();
    void didReorderClipsChanged();

private:
    VideoMediaSource(CameraType cameraType, ClipList clips);
    std::weak_ptr<VideoSourceInfoProvider> weakSelf();
    void recountCanopyClips();
    void storeClips(ClipList v, bool alwaysAnnounce);
    std::optional<std::size_t> indexOf(const ClipRef& clip) const;

    QUuid m_id;
    CameraType m_cameraType;
    std::int64_t m_canopyClipCount = 0;
    bool m_primary = true;
    std::optional<QRInfo> m_qrInfo;
    ClipList m_clips;
    std::optional<CameraInfo> m_cameraInfo;
    bool m_didReorderClips = false;
};

using VideoMediaSourceRef = std::shared_ptr<VideoMediaSource>;

} // namespace vlm
