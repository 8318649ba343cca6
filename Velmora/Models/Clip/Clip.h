// One video clip of a jump: an imported camera file with its type, length, picture size, orientation, trims,
// interest points, censored stretches, damage report and missing flag. Clips live in one camera source, are
// saved inside the project file and are handed to render planning as Clipish. Observable; main thread only;
// shared by pointer (make...).
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaTime.h"
#include "RenderTypes/CensorRange.h"
#include "RenderTypes/Clipish.h"
#include "RenderTypes/InterestPoint.h"
#include "TYHelpers/Geometry.h"
#include "Velmora/Models/Clip/ClipDuplicateHandler.h"
#include "Velmora/Models/Clip/ClipIntegrityReport.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Clip/VideoSourceInfoProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <QObject>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simdjson::dom {
class element;
}

namespace vlm {

using InterestPointList = std::vector<std::shared_ptr<InterestPoint>>;
using CensorRangeList = std::vector<std::shared_ptr<CensorRange>>;

class Clip : public QObject, public Clipish, public std::enable_shared_from_this<Clip> {
    Q_OBJECT

public:
    using DuplicateType = ClipDuplicateType;

    // A clip of the file, or none (logged) when its duration or tracks cannot be loaded or its duration is not
    // a number.
    static QCoro::Task<std::shared_ptr<Clip>> createAsync(ImportFileRef file);
    // Whether createAsync would make a clip of the movie at `path` (a file not yet imported); the reason it
    // would not is logged.
    static QCoro::Task<bool> clipCanBeMadeOf(std::filesystem::path path);
    // A new clip with the starting values, then checkFileAndPrepare().
    static std::shared_ptr<Clip> make(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution);
    // The snapshot copy of a rendered-information record: same id, values and range objects, copied interest
    // points, no source, not missing.
    static std::shared_ptr<Clip> makeCopy(const Clip& other);

    // Every key written, absent optional values as null.
    nlohmann::json toJson() const;
    // Throws DecodeError for a missing or malformed required key; optional keys fall back silently. Ends with
    // checkFileAndPrepare().
    static std::shared_ptr<Clip> fromJson(const nlohmann::json& json);

    // What fromJson reads, taken off the SIMD parser's element on any thread (the start-up load reads project
    // files on every CPU without building their JSON values); fromRecord then makes the clip on the main
    // thread as fromJson would.
    struct Record {
        struct Point {
            InterestType type;
            double location;
            std::optional<double> ai, accelerometer, manual;
        };
        std::string folderName, fileName; // as names, not as stored
        ClipType type;
        double leftTrimSeconds, rightTrimSeconds, aiLeftTrimSeconds, aiRightTrimSeconds;
        std::vector<Point> points;
        MediaTime duration;
        std::optional<CGSize> resolution;
        std::optional<Orientation> orientation, trackPreferredOrientation;
        std::vector<std::pair<double, double>> censorRanges; // start, end
        std::optional<bool> listenToCustomer;
        std::optional<QUuid> id;
        bool typeSetByHand = false;
    };
    // None when the element is anything but an ordinary clip (a missing or mistyped key, a repeated one, a
    // value fromJson would refuse or read leniently): such a clip goes through fromJson, errors and all.
    static std::optional<Record> readRecord(const simdjson::dom::element& element);
    static std::shared_ptr<Clip> fromRecord(Record record);

    ~Clip() override;

    // Clipish.
    ClipType type() const override { return m_type; }
    MediaTime duration() const override { return m_duration; }
    std::filesystem::path path() const override;
    CensorRangeList censorRanges() const override { return m_censorRanges; }
    std::optional<Orientation> orientation() const override { return m_orientation; }
    std::optional<Orientation> trackPreferredOrientation() const override { return m_trackPreferredOrientation; }
    // From the left trim to the duration less the right trim, at timescale 120.
    MediaTimeRange trimmedRange() const override;
    std::shared_ptr<InterestPoint> interestPoint(InterestType type) const override;
    QCoro::Task<std::optional<MediaTime>> bestSelfie(MediaTimeRange searchRange) override;
    QCoro::Task<std::optional<MediaTimeRange>> bestSelfieRange(MediaTimeRange searchRange, MediaTime duration,
                                                               bool portrait) override;
    QCoro::Task<std::vector<double>> nonGreatMoments() override;
    // 0.5 with the line "No Focus Info Available" when there is no analysis or focus information.
    QCoro::Task<double> focusCenter(MediaTime at) override;
    std::optional<bool> listenToCustomer() const override { return m_listenToCustomer; }

    // Stored properties; each setter announces only a real change.
    void setType(ClipType v);
    std::optional<CGSize> resolution() const { return m_resolution; }
    void setOrientation(std::optional<Orientation> v);
    void setTrackPreferredOrientation(std::optional<Orientation> v);
    bool missing() const { return m_missing; }
    void setMissing(bool v);
    DuplicateType duplicate() const { return m_duplicate; }
    void setDuplicate(DuplicateType v);
    // Staff chose the type in the editor; the allocation's types (a full reset) would throw it away.
    bool typeSetByHand() const { return m_typeSetByHand; }
    void setTypeSetByHand(bool v) { m_typeSetByHand = v; }
    void setListenToCustomer(std::optional<bool> v);
    const std::optional<ClipIntegrityReport>& integrityReport() const { return m_integrityReport; }
    void setIntegrityReport(std::optional<ClipIntegrityReport> v);
    void setCensorRanges(CensorRangeList v);
    const QUuid& id() const { return m_id; }
    void setId(const QUuid& v);
    const ImportFileRef& file() const { return m_file; }
    void setFile(ImportFileRef v);
    std::shared_ptr<VideoSourceInfoProvider> videoSourceInfoProvider() const { return m_source.lock(); }
    void setVideoSourceInfoProvider(std::weak_ptr<VideoSourceInfoProvider> source) { m_source = std::move(source); }
    double leftTrimSeconds() const { return m_leftTrimSeconds; }
    void setLeftTrimSeconds(double v);
    double rightTrimSeconds() const { return m_rightTrimSeconds; }
    void setRightTrimSeconds(double v);
    double aiLeftTrimSeconds() const { return m_aiLeftTrimSeconds; }
    double aiRightTrimSeconds() const { return m_aiRightTrimSeconds; }
    const InterestPointList& interestPoints() const { return m_interestPoints; }
    void setInterestPoints(InterestPointList v);

    // The camera of the source; a clip without a source (or whose source went) counts as a handcam.
    CameraType sourceCameraType() const;

    // Marks a clip whose file is gone (missing, skip), syncs the interest points and starts reading the
    // orientation when none is known. The type, points and trims it had stay what the project file keeps
    // until the type is set again or the file is back: the file's absence alone (a drive not mounted) must
    // not rewrite them.
    void checkFileAndPrepare();
    // Missing and skip, keeping what the file holds as above.
    void markFileMissing();
    // What a look at the file found: a clip whose file has gone is marked missing (its points synced), one
    // whose file is back loses the mark and gets back the type, points and trims it had (a type staff chose
    // meanwhile stays); its source is told. A file that is not the clip's own (lookAt with ownFile()), or one
    // written or renamed over a present clip's that does not have the MD5 the import recorded, makes it missing,
    // with fileReplaced() set. Whether the clip changed.
    bool takeFileFound(const clipWork::FileLook& look);
    // Looks at the file on the clip worker and takes what was found; whether the clip changed.
    QCoro::Task<bool> checkFile();
    // What the file must be to give a missing clip back; none while the clip is not missing.
    std::optional<clipWork::OwnFile> ownFile() const;
    // A present clip's file as last seen, so that a file changed since is checked again; none while missing.
    std::optional<FileIdentity> fileSeen() const;
    // Missing because another file (another movie, an empty file, a link, a FIFO, a folder, a file whose MD5 is
    // not the import's) is under its name.
    bool fileReplaced() const { return m_fileReplaced; }
    // The type the clip had before its file was found missing; none while it is not missing (or was Hide).
    std::optional<ClipType> typeBeforeMissing() const;
    // Keeps the points the type expects (freefall: exit, opening; landing types: landing), adds the missing
    // ones unpositioned, then normalises.
    void syncInterestPoints();
    // Brings trims and points into a consistent used part; `point` is the one just placed or moved.
    void normalise(const std::shared_ptr<InterestPoint>& point, bool allowFullWidth);
    void rememberAutomaticTrims();
    // Places interest points and trims afresh for the current type.
    QCoro::Task<void> positionInterestPoints();
    QCoro::Task<void> refreshOrientation();
    // The ranges not already inside one of the clip's ranges, appended as one change.
    CensorRangeList addCensorRanges(const CensorRangeList& ranges);

    // Time from exit to opening of a freefall clip (may be negative); none otherwise.
    std::optional<double> freefallLength() const;
    // Moves the opening's manual location to exit + seconds; not clamped, not normalised.
    void setFreefallLength(double seconds);

    // Same id, type, file, orientation, trims, interest points, listen choice and censor ranges.
    bool equals(const Clip& other) const;

    // Interest types a clip type expects, in order.
    static std::vector<InterestType> expectedInterestTypes(ClipType type);
    // The points of those types, in their order.
    static InterestPointList pointsExpected(ClipType type, const InterestPointList& points);

    // While one is alive (main thread), new and decoded clips sync their points at once but leave the file
    // check and the orientation probe to checkFiles: the start-up load decodes every project first and checks
    // all files in one background pass.
    class DeferredChecks {
    public:
        DeferredChecks();
        ~DeferredChecks();
        DeferredChecks(const DeferredChecks&) = delete;
        DeferredChecks& operator=(const DeferredChecks&) = delete;
        // The clips made so far under this scope.
        std::vector<std::shared_ptr<Clip>> take();

    private:
        friend class Clip;
        std::vector<std::shared_ptr<Clip>> m_clips;
        DeferredChecks* m_outer;
    };
    // What checkFileAndPrepare does for each clip, for many at once: the files are looked at on the clip
    // worker, missing ones are marked and those back restored (takeFileFound) first, then orientations are
    // read in batches. Whether a clip was marked or restored.
    static QCoro::Task<bool> checkFiles(std::vector<std::shared_ptr<Clip>> clips);
    // Passes of checkFiles not finished yet (main thread).
    static int checkFilesRunning();

signals:
    void typeChanged();
    void orientationChanged();
    void trackPreferredOrientationChanged();
    void missingChanged();
    void duplicateChanged();
    void listenToCustomerChanged();
    void integrityReportChanged();
    void censorRangesChanged();
    void idChanged();
    void fileChanged();
    void leftTrimSecondsChanged();
    void rightTrimSecondsChanged();
    void aiLeftTrimSecondsChanged();
    void aiRightTrimSecondsChanged();
    void interestPointsChanged();

private:
    Clip(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution);
    // With a known id: no random one is made only to be replaced (a system call per clip at start-up).
    Clip(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution, QUuid id);
    // The decoded clip (fromJson, fromRecord); the record's file names, points and ranges are not used.
    static std::shared_ptr<Clip> assemble(ImportFileRef file, const Record& values, InterestPointList points,
                                          CensorRangeList ranges);
    void setAiLeftTrimSeconds(double v);
    void setAiRightTrimSeconds(double v);

    // What the clip was before its file was found missing; written in its place while set.
    struct StoredWhileMissing {
        ClipType type;
        InterestPointList points;
        double leftTrimSeconds;
        double rightTrimSeconds;
    };
    void restoreStoredWhileMissing();

    ClipType m_type = ClipType::undetermined;
    std::optional<StoredWhileMissing> m_storedWhileMissing;
    MediaTime m_duration;
    std::optional<CGSize> m_resolution;
    std::optional<Orientation> m_orientation;
    std::optional<Orientation> m_trackPreferredOrientation;
    bool m_missing = false;
    // The file when last seen as the clip's own, and what was last refused in its place (this run only).
    std::optional<FileIdentity> m_fileSeen;
    std::optional<FileIdentity> m_refusedFile;
    bool m_fileReplaced = false;
    DuplicateType m_duplicate = DuplicateType::regular;
    bool m_typeSetByHand = false;
    std::optional<bool> m_listenToCustomer;
    std::optional<ClipIntegrityReport> m_integrityReport;
    CensorRangeList m_censorRanges;
    QUuid m_id;
    ImportFileRef m_file;
    std::weak_ptr<VideoSourceInfoProvider> m_source;
    double m_leftTrimSeconds = 0;
    double m_rightTrimSeconds = 0;
    double m_aiLeftTrimSeconds = 0;
    double m_aiRightTrimSeconds = 0;
    InterestPointList m_interestPoints;
};

using ClipRef = std::shared_ptr<Clip>;
using ClipList = std::vector<ClipRef>;

// Element by element with clip equality.
bool sameClips(const ClipList& a, const ClipList& b);
// Element by element with each element's own equality.
bool sameInterestPoints(const InterestPointList& a, const InterestPointList& b);
bool sameCensorRanges(const CensorRangeList& a, const CensorRangeList& b);

std::optional<Orientation> toOrientation(std::optional<MediaOrientation> o);

} // namespace vlm
