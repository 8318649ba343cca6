// Exports an asset (a composition, or one file's tracks) to an MP4 with the caller's own encoder settings: the
// compositor and the audio mixer read the sources, the movie writer encodes. Each frame's sources are decoded on
// "VideoReaderQueue" and composed on one to three "VideoComposeQueue" threads, a few frames ahead (decoding,
// composing and encoding overlap; source frames no output frame shows are skipped where nothing refers to them),
// and written in order on the serial queue "VideoEncoderInputQueue" a few frames per pass, sound on "AudioEncoderInputQueue" (kept within
// half a second of the video, so the file stays interleaved); the completion handler runs once, on whichever
// thread ends the export. A per-frame hook may draw each frame anew (colour adjustment). Progress is the
// property "progress", changed on the video queue.
//
// A failed or cancelled export removes only the writer's temporary file: what was at the output path (a movie
// made before) stays as it was, since the writer renames its movie there only when it is whole. A cancel that
// comes before the export starts is remembered (the export then ends at once as cancelled); one that comes while
// the writer finishes waits for it, and once the export has completed a cancel changes nothing. One session runs
// one export.
#pragma once

#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/VideoComposition.h"
#include "TYHelpers/DomainError.h"

#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace vlm {

class SDAVAssetExportSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)

public:
    enum class Status { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    // The session's own errors: code -11820 in this domain ("Output URL not set", "Unable to obtain a pixel
    // buffer for the video frame filter").
    static constexpr const char* errorDomain = "vlm.media.export";
    static constexpr long errorCode = -11820;

    // Called on the video queue for every frame: the frame as the reader delivers it, a destination frame of
    // the render size from the session's pool, and the frame's time on the asset's timeline. True: the
    // destination holds the frame to write; false: the source frame is written unchanged.
    using VideoFrameFilter = std::function<bool(const AVFrame* source, AVFrame* destination, const MediaTime& time)>;

    explicit SDAVAssetExportSession(std::shared_ptr<const MediaComposition> asset);
    static std::unique_ptr<SDAVAssetExportSession> exportSessionWithAsset(std::shared_ptr<const MediaComposition> asset);
    // One file as an asset: its first video track and its first audio track over their own ranges. Throws
    // MediaError.
    static std::shared_ptr<MediaComposition> fileAsset(const std::filesystem::path& path);
    // Stops a running export (its temporary file goes) and waits for its queues.
    ~SDAVAssetExportSession() override;

    const MediaComposition& asset() const { return *m_asset; }

    std::optional<VideoComposition> videoComposition; // none: buildDefaultVideoComposition()
    std::optional<AudioMix> audioMix;
    std::string outputFileType = "mp4";
    std::optional<std::filesystem::path> outputURL;
    // AVPixelFormat of the frames the reader delivers; none: as composed (4:2:0), or RGBA when a frame filter is
    // set.
    std::optional<int> videoInputSettings;
    std::optional<VideoEncoding> videoSettings;
    VideoFrameFilter videoFrameFilter;
    // What the filter draws at a time, as a key: the same key, the same drawing from the same frame; empty where
    // it draws nothing. None set: the filter cannot say, and nothing is kept. In the render service, a frame of one opaque layer delivered
    // as composed (4:2:0) with a key is filtered on its composer's queue and kept finished (FinishedFrames), and
    // frames with the same picture and the same key take it from there. Called on the composers' queues, and so
    // is a filter with a key.
    std::function<std::string(const MediaTime& time)> videoFrameFilterKey;
    std::optional<AudioEncoding> audioSettings;
    MediaTimeRange timeRange{MediaTime::zero(), MediaTime::positiveInfinity()};
    bool shouldOptimizeForNetworkUse = true; // the writer always puts the index in front

    float progress() const;
    // The export waits now for other renders sharing its decodes to move on: no progress, but no stall either.
    bool waitsForOtherRenders() const;
    // Frames written so far, and of those, frames taken finished from other renders or from an earlier frame.
    int64_t framesWritten() const;
    int64_t framesFoundFinished() const;
    Status status() const;
    // The session's own error, else the writer's, else the reader's; none while all goes well.
    std::exception_ptr error() const;

    // Returns at once; `completionHandler` is called once when the export ends. Without an output URL it is
    // called before this returns.
    void exportAsynchronously(std::function<void()> completionHandler);
    // Returns at once; the export stops, its temporary file goes and the handler is called (status cancelled).
    void cancelExport();

    // For an asset exported without a video composition: its first video track fitted into the video
    // settings' size, turned as its display matrix says.
    VideoComposition buildDefaultVideoComposition() const;

signals:
    void progressChanged(float progress);

public:
    struct Impl;

private:
    std::shared_ptr<const MediaComposition> m_asset;
    std::unique_ptr<Impl> d;
};

const char* statusName(SDAVAssetExportSession::Status status);

} // namespace vlm
