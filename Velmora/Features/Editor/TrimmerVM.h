// The trimmer strip under the clip editor's player: turns drag steps of the trim handles (points on the
// thumbnail row) into the clip's trims (seconds), shows the edited edge in the player, and makes the strip's
// thumbnails for the row's width on a worker. Each generation carries a number; a result of an older
// generation is dropped, so a late strip never replaces a newer one. Main thread, except the frame reading.
#pragma once

#include "Platform/Media/VideoImage.h"
#include "RenderTypes/Orientation.h"
#include "Velmora/Features/Editor/EditPlayer.h"
#include "Velmora/Features/Editor/InterestPickerVM.h"
#include "Velmora/Features/Editor/PlayerVM.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Project/Project.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class TrimmerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(double width READ widthValue WRITE setWidthValue NOTIFY widthChanged)
    Q_PROPERTY(double leftTrimOffset READ leftTrimOffset NOTIFY offsetsChanged)
    Q_PROPERTY(double rightTrimOffset READ rightTrimOffset NOTIFY offsetsChanged)
    Q_PROPERTY(int thumbnailCount READ thumbnailCount NOTIFY thumbnailsChanged)
    Q_PROPERTY(QList<QObject*> pickers READ pickerObjects NOTIFY pickersChanged)
    Q_PROPERTY(vlm::PlayerVM* playerVM READ playerVM CONSTANT)
    Q_PROPERTY(double playheadOffset READ playheadOffset NOTIFY playheadChanged)

public:
    // Frames of `file` at the fractions of `duration` (ascending), at most `size`, each handed to `take` with its
    // index as soon as it is made (none where a frame failed); `take` returns false to stop. Without fractions it
    // only gets ready for the file, so that its frames come sooner when asked for. Runs on a worker.
    using FrameSink = std::function<bool(std::size_t index, std::optional<VideoImage>&& frame)>;
    using FrameSource = std::function<void(const std::filesystem::path& file, CGSize size, MediaTime duration,
                                           const std::vector<float>& fractions, const FrameSink& take)>;
    // The Thumbnailer (the media layer's frame grabber) without the track's preferred transform: the key frame at
    // or before each time, only key frames decoded. Getting ready opens the file; it stays open until a strip of
    // it is complete.
    static FrameSource thumbnailerFrames();
    // A picker's frames of a clip: one Thumbnailer of at most 177x100 points, 0.1 s tolerance, looking first in
    // the shared frame memory and keeping there what it decodes, the frames passed on the way included. Each
    // picker gets its own.
    using PickerFrameFactory = std::function<InterestPickerVM::FrameSource(const ClipRef& clip)>;
    static PickerFrameFactory thumbnailerPickerFrames();
    // 177x100 points in pixels of the main screen; main thread.
    static CGSize pickerFrameSize();

    static constexpr int placeholderCount = 10;
    static constexpr double uprightSlot = 124;
    static constexpr double turnedSlot = 39;

    TrimmerVM(ProjectRef project, ClipRef clip, std::shared_ptr<EditPlayer> player, FrameSource frames,
              PickerFrameFactory pickerFrames = {}, QObject* parent = nullptr);
    ~TrimmerVM() override;

    const ClipRef& clip() const { return m_clip; }
    const std::optional<double>& width() const { return m_width; }
    // A new width starts a new thumbnail generation after 0.1 s on the injected clock (a burst makes one).
    void setWidth(std::optional<double> width);
    double widthValue() const { return m_width.value_or(0); }
    void setWidthValue(double width) { setWidth(width > 0 ? std::optional(width) : std::nullopt); }

    double leftTrimOffset() const;
    double rightTrimOffset() const;

    // Drag steps in points, positive to the right. Nothing without a width or for a locked jump.
    Q_INVOKABLE void adjustLeft(double dx);
    Q_INVOKABLE void adjustRight(double dx);

    // The player's front; none without a player.
    PlayerVM* playerVM() const { return m_playerVM.get(); }
    // The playhead on the row: width x the player's time / the clip's duration; 0 without a width.
    double playheadOffset() const;
    // A scrub drag at `x` points from the row's start (any value: the seek clamps it to the clip); nothing
    // without a width. `endScrub` at the drag's end.
    Q_INVOKABLE void scrub(double x);
    Q_INVOKABLE void endScrub();

    // The middle of each of n equal parts of the clip, n = whole(width / slot) + 1 (slot 124 upright, 39 turned).
    static std::vector<float> thumbnailFractions(double width, std::optional<Orientation> orientation);

    // The strip of the latest generation that has shown anything: its thumbnails appear as they are made (a
    // null picture stands for one not made yet or failed), the earlier strip until the first of them.
    const std::vector<QImage>& thumbnails() const { return m_thumbnails; }
    int thumbnailCount() const { return int(m_thumbnails.size()); }
    // Number of the latest generation started; the strip shows only what it made.
    std::uint64_t generation() const { return m_generation; }
    bool placeholders() const { return m_placeholders; }
    // True once the shown strip has every thumbnail its generation will make.
    bool thumbnailsComplete() const { return m_complete; }

    // One picker per interest point of the clip, in the clip's order, sharing one frame source; rebuilt when the
    // number of points changes.
    void setupInterestPickers();
    const std::vector<std::unique_ptr<InterestPickerVM>>& pickers() const { return m_pickers; }
    QList<QObject*> pickerObjects() const;

    // The clip's duration in seconds, or none when it is not a positive number.
    std::optional<double> durationSeconds() const;

signals:
    void widthChanged();
    void offsetsChanged();
    void thumbnailsChanged();
    // A trim or a point changed through a handle (the project saves it).
    void trimmed();
    void pickersChanged();
    void playheadChanged();

private:
    bool editable() const;
    void startThumbnails();
    CGSize thumbnailSize() const;
    struct Arrivals;
    void showArrivals(const std::shared_ptr<Arrivals>& arrivals, bool last);
    static void show(const std::shared_ptr<EditPlayer>& player, double seconds);

    std::weak_ptr<Project> m_project;
    ClipRef m_clip;
    std::weak_ptr<EditPlayer> m_player;
    std::unique_ptr<PlayerVM> m_playerVM;
    FrameSource m_frames;
    PickerFrameFactory m_pickerFrames;
    std::vector<std::unique_ptr<InterestPickerVM>> m_pickers;
    std::optional<double> m_width;
    std::vector<QImage> m_thumbnails;
    bool m_placeholders = true;
    bool m_complete = false;
    bool m_opening = false; // the frame source was asked to get ready
    std::uint64_t m_generation = 0;
    std::uint64_t m_shownGeneration = 0;
    std::size_t m_made = 0; // thumbnails of the shown generation made so far
    // The latest generation, for the worker to stop making an outdated strip.
    std::shared_ptr<std::atomic<std::uint64_t>> m_latest = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A frame as a picture of the same size in pixels.
QImage toQImage(const VideoImage& image);

} // namespace vlm
