/*
 * Turns handle drags into the clip's trims and a row width into a strip of thumbnails. A new width
 * goes from setWidth to startThumbnails, which pauses, runs the frame source on a serial worker
 * queue and gets the pictures back through a locked Arrivals buffer that showArrivals empties. The
 * generation number ties these steps together: the main thread counts in m_generation, the worker
 * reads the copy in m_latest, and showArrivals compares once more before it touches the strip.
 * Work that can outlive the view model holds m_alive and looks at it before using the object.
 */
#include "Velmora/Features/Editor/TrimmerVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/SerialQueue.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Models/Project/Project.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace vlm {

namespace {

// One queue for all trimmers, so an opening queued by startThumbnails has run before the strip
// that wants its file.
SerialQueue& thumbnailQueue() {
    static SerialQueue queue("edit thumbnails");
    return queue;
}

double screenScale() {
    // A program with only a QCoreApplication, such as the bench, has no screen to ask; a point
    // then counts as one pixel.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !QGuiApplication::primaryScreen())
        return 1;
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

bool upright(std::optional<Orientation> orientation) {
    // A clip whose orientation is not known yet is laid out as upright.
    const auto o = orientation.value_or(Orientation::up);
    return o == Orientation::up || o == Orientation::down;
}

} // namespace

QImage toQImage(const VideoImage& image) {
    if (image.isEmpty())
        return {};
    // This QImage constructor only wraps the pixels; copy() gives the picture its own, so it can
    // outlive the frame.
    return QImage(image.pixels.data(), image.width, image.height, image.bytesPerRow(), QImage::Format_RGBA8888).copy();
}

TrimmerVM::FrameSource TrimmerVM::thumbnailerFrames() {
    // The file opened ahead, or by a strip that a newer one stopped, for the next strip of the same clip; a
    // complete strip lets it go.
    struct Opened {
        std::mutex mutex;
        std::filesystem::path file;
        CGSize size;
        std::unique_ptr<Thumbnailer> thumbnailer;
    };
    // Copies of the returned function share this slot, which is how the opening call and the later
    // strip call meet. The mutex is held only to take or put back the thumbnailer, not while
    // frames are decoded.
    auto opened = std::make_shared<Opened>();
    return [opened](const std::filesystem::path& file, CGSize size, MediaTime duration,
                    const std::vector<float>& fractions, const FrameSink& take) {
        std::unique_ptr<Thumbnailer> thumbnailer;
        {
            std::lock_guard lock(opened->mutex);
            if (opened->thumbnailer && opened->file == file && opened->size == size &&
                opened->thumbnailer->duration() == std::optional(duration))
                thumbnailer = std::move(opened->thumbnailer);
            // A thumbnailer that does not match is closed here; after a match the pointer was
            // moved from and is already null.
            opened->thumbnailer.reset();
        }
        if (!thumbnailer) {
            thumbnailer = std::make_unique<Thumbnailer>(file, size, duration, false);
            // No tolerance asked: a strip of key frames, as an image generator's default gives.
            thumbnailer->setKeyFramesOnly();
        }
        // A call without fractions counts as stopped: it never calls `take`, which may then be
        // empty, and goes straight to storing the opened file.
        bool stopped = fractions.empty();
        if (!stopped) {
            thumbnailer->setTimes(fractions);
            // Results come in time order, equal times in the order given: with ascending fractions the k-th
            // result is thumbnail k.
            std::size_t index = 0;
            thumbnailer->imageSequence([&](FrameGrabber::Result&& result) {
                // The index advances for a failed frame too, so the later ones keep their places.
                stopped = !take(index++, std::move(result.image));
                return !stopped;
            });
        }
        if (stopped) {
            std::lock_guard lock(opened->mutex);
            opened->file = file;
            opened->size = size;
            opened->thumbnailer = std::move(thumbnailer);
        }
    };
}

TrimmerVM::PickerFrameFactory TrimmerVM::thumbnailerPickerFrames() {
    return [](const ClipRef& clip) -> InterestPickerVM::FrameSource {
        if (!clip->file())
            return {};
        // Made on the pickers' worker at the first request and used only there.
        auto thumbnailer = std::make_shared<std::unique_ptr<Thumbnailer>>();
        // std::function needs a copyable closure, hence the shared pointer around the unique one;
        // copies use the same decoder. The size is worked out now, on the calling thread, because
        // it asks the screen.
        return [thumbnailer, path = clip->file()->path(), duration = clip->duration(), size = pickerFrameSize()](
                   double seconds) {
            if (!*thumbnailer) {
                *thumbnailer = std::make_unique<Thumbnailer>(path, size, duration, false);
                (*thumbnailer)->setTolerance(0.1);
                (*thumbnailer)->setMemory(FrameMemory::shared());
            }
            return (*thumbnailer)->image(MediaTime::seconds(seconds));
        };
    };
}

CGSize TrimmerVM::pickerFrameSize() {
    const double scale = screenScale();
    return CGSize{177 * scale, 100 * scale};
}

// No thumbnails are requested here: the strip is ten null pictures until setWidth gives a row to
// fill.
TrimmerVM::TrimmerVM(ProjectRef project, ClipRef clip, std::shared_ptr<EditPlayer> player, FrameSource frames,
                     PickerFrameFactory pickerFrames, QObject* parent)
    : QObject(parent), m_project(project), m_clip(std::move(clip)), m_player(player), m_frames(std::move(frames)),
      m_pickerFrames(std::move(pickerFrames)), m_thumbnails(placeholderCount) {
    connect(m_clip.get(), &Clip::interestPointsChanged, this, [this] {
        if (m_clip->interestPoints().size() != m_pickers.size())
            setupInterestPickers();
    });
    connect(m_clip.get(), &Clip::leftTrimSecondsChanged, this, &TrimmerVM::offsetsChanged);
    connect(m_clip.get(), &Clip::rightTrimSecondsChanged, this, &TrimmerVM::offsetsChanged);
    if (player) {
        m_playerVM = std::make_unique<PlayerVM>(player);
        connect(m_playerVM.get(), &PlayerVM::currentTimeChanged, this, &TrimmerVM::playheadChanged);
        player->pauseAndShow(m_clip->leftTrimSeconds());
    }
    // The playhead's offset is computed from the width, so a new width moves it even while the
    // player stands still.
    connect(this, &TrimmerVM::widthChanged, this, &TrimmerVM::playheadChanged);
}

TrimmerVM::~TrimmerVM() {
    *m_alive = false;
    // Generations start at 1, so 0 matches no strip.
    m_latest->store(0); // a strip still being made is stopped
}

std::optional<double> TrimmerVM::durationSeconds() const {
    const double d = m_clip->duration().toSeconds();
    if (!std::isfinite(d) || d <= 0)
        return std::nullopt;
    return d;
}

double TrimmerVM::leftTrimOffset() const {
    const auto d = durationSeconds();
    if (!m_width || !d)
        return 0;
    return std::clamp(*m_width * m_clip->leftTrimSeconds() / *d, 0.0, *m_width);
}

double TrimmerVM::rightTrimOffset() const {
    const auto d = durationSeconds();
    if (!m_width || !d)
        return 0;
    // The right handle gets at most what the left one leaves. Row 800, clip 20 s, trims 15 s and
    // 10 s: left 600, right min(400, 200) = 200, so the handles meet but do not cross.
    return std::clamp(std::min(*m_width * m_clip->rightTrimSeconds() / *d, *m_width - leftTrimOffset()), 0.0,
                      *m_width);
}

double TrimmerVM::playheadOffset() const {
    const auto d = durationSeconds();
    if (!m_width || !d || !m_playerVM)
        return 0;
    return *m_width * m_playerVM->currentTime() / *d;
}

void TrimmerVM::scrub(double x) {
    if (!m_width || *m_width <= 0 || !m_playerVM || !std::isfinite(x))
        return;
    // The player front takes a fraction of the row: 200 points of 800 is 0.25.
    m_playerVM->scrub(x / *m_width);
}

void TrimmerVM::endScrub() {
    if (m_playerVM)
        m_playerVM->endScrub();
}

bool TrimmerVM::editable() const {
    const auto project = m_project.lock();
    // A project that is absent or already gone locks nothing.
    return !(project && project->approved());
}

void TrimmerVM::show(const std::shared_ptr<EditPlayer>& player, double seconds) {
    if (player)
        player->pauseAndShow(seconds);
}

void TrimmerVM::adjustLeft(double dx) {
    const auto d = durationSeconds();
    if (!m_width || *m_width <= 0 || !d || !std::isfinite(dx) || !editable())
        return;
    // A step in points becomes seconds: 4 points on an 800-point row of a 20 s clip are 0.1 s.
    const double left = std::clamp(dx * *d / *m_width + m_clip->leftTrimSeconds(), 0.0, *d);
    m_clip->setLeftTrimSeconds(left);
    // The moved edge wins and the other gives way: with 20 s, a left trim of 15 s cuts a right
    // trim of 8 s to 5 s.
    m_clip->setRightTrimSeconds(std::clamp(m_clip->rightTrimSeconds(), 0.0, *d - m_clip->leftTrimSeconds()));
    m_clip->normalise(nullptr, true);
    // Read back after normalise, so the player shows the edge the clip really holds.
    show(m_player.lock(), m_clip->leftTrimSeconds());
    emit trimmed();
}

void TrimmerVM::adjustRight(double dx) {
    const auto d = durationSeconds();
    if (!m_width || *m_width <= 0 || !d || !std::isfinite(dx) || !editable())
        return;
    // The right trim counts from the clip's end, hence the minus: 40 points right on an 800-point
    // row of 20 s turn 5 s into 4 s, and the player shows 16 s.
    const double right = std::clamp(m_clip->rightTrimSeconds() - dx * *d / *m_width, 0.0, *d);
    m_clip->setRightTrimSeconds(right);
    m_clip->setLeftTrimSeconds(std::clamp(m_clip->leftTrimSeconds(), 0.0, *d - m_clip->rightTrimSeconds()));
    m_clip->normalise(nullptr, true);
    show(m_player.lock(), *d - m_clip->rightTrimSeconds());
    emit trimmed();
}

std::vector<float> TrimmerVM::thumbnailFractions(double width, std::optional<Orientation> orientation) {
    const double slot = upright(orientation) ? uprightSlot : turnedSlot;
    const double parts = std::isfinite(width) && width > 0 ? std::floor(width / slot) : 0;
    // The extra part makes the slots cover the row: 800 / 39 gives 20, and 21 slots span 819
    // points. The cap keeps the cast to int in range; an unusable width still gives one thumbnail,
    // at 0.5.
    const int n = int(std::min(parts, 1000.0)) + 1;
    std::vector<float> fractions;
    fractions.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        fractions.push_back(float((i + 0.5) / n));
    return fractions;
}

QList<QObject*> TrimmerVM::pickerObjects() const {
    QList<QObject*> list;
    for (const auto& picker : m_pickers)
        list.push_back(picker.get());
    return list;
}

void TrimmerVM::setupInterestPickers() {
    std::vector<std::unique_ptr<InterestPickerVM>> pickers;
    for (const auto& point : m_clip->interestPoints()) {
        // A frame source for each picker: a dragged point's frames and its later frames go on from where that
        // point's decoder stands, not from the key frame before, as they would after another point's request.
        // What any of them decodes is kept for all in the shared frame memory.
        const auto frames = m_pickerFrames ? m_pickerFrames(m_clip) : InterestPickerVM::FrameSource();
        // The picker starts with the present width; later widths reach it through setWidth.
        auto picker = std::make_unique<InterestPickerVM>(point, m_clip, m_player, m_project, m_width, frames);
        connect(picker.get(), &InterestPickerVM::moved, this, &TrimmerVM::trimmed);
        picker->generateThumbnail();
        pickers.push_back(std::move(picker));
    }
    m_pickers = std::move(pickers);
    emit pickersChanged();
}

void TrimmerVM::setWidth(std::optional<double> width) {
    // Besides refusing bad widths, this keeps out NaN, which never equals itself and would restart
    // the strip at each call.
    if (width && (!std::isfinite(*width) || *width < 0))
        width = std::nullopt;
    for (const auto& picker : m_pickers)
        picker->setWidth(width);
    if (m_width == width)
        return;
    m_width = width;
    emit widthChanged();
    emit offsetsChanged();
    startThumbnails();
}

// Thumbnails made on the worker and not shown yet; at most one hand-over to the main thread is queued at a time,
// and it takes all that came meanwhile.
struct TrimmerVM::Arrivals {
    // The generation and count are set before the worker starts and not changed after, so they are
    // read without the lock; the mutex guards `images` and `queued`.
    std::uint64_t generation = 0;
    std::size_t count = 0;
    std::mutex mutex;
    std::vector<std::pair<std::size_t, QImage>> images;
    bool queued = false;
};

CGSize TrimmerVM::thumbnailSize() const {
    const double scale = screenScale();
    // Frames come without the track's transform, so a turned clip's are still wide: 70x39, though
    // their slot on the row is 39.
    return upright(m_clip->orientation()) ? CGSize{124 * scale, 70 * scale} : CGSize{70 * scale, 39 * scale};
}

void TrimmerVM::startThumbnails() {
    // Raised before any return, so losing the width also stops the strip being made.
    const auto generation = ++m_generation;
    m_latest->store(generation);
    if (!m_width || !m_frames)
        return;
    if (!m_opening && durationSeconds() && m_clip->file()) {
        // The file opens on the worker while the pause runs, so the first thumbnail comes that much sooner.
        m_opening = true;
        thumbnailQueue().async([frames = m_frames, path = m_clip->file()->path(), size = thumbnailSize(),
                                duration = m_clip->duration()] { frames(path, size, duration, {}, {}); });
    }
    // The values are parameters, not captures: the lambda object is gone after this statement,
    // while parameters live on in the coroutine's frame.
    [](TrimmerVM* self, std::shared_ptr<bool> alive, std::uint64_t generation) -> QCoro::Task<void> {
        // A burst of width changes (a window resize) makes one strip: each change outdates the one before.
        auto pause = Dependencies::get<ClockKey>()->sleep(std::chrono::milliseconds(100));
        co_await std::move(pause);
        if (!*alive || self->m_generation != generation || !self->m_width)
            co_return;
        const auto d = self->durationSeconds();
        if (!d || !self->m_clip->file())
            co_return;
        const CGSize size = self->thumbnailSize();
        const auto fractions = thumbnailFractions(*self->m_width, self->m_clip->orientation());
        auto arrivals = std::make_shared<Arrivals>();
        arrivals->generation = generation;
        arrivals->count = fractions.size();
        auto job = [frames = self->m_frames, path = self->m_clip->file()->path(), size,
                    duration = self->m_clip->duration(), fractions, arrivals, latest = self->m_latest, self, alive] {
            // Capturing by reference relies on the frame source calling the sink only while the
            // job runs. On the worker, `self` is just passed along, not used.
            frames(path, size, duration, fractions, [&](std::size_t index, std::optional<VideoImage>&& frame) {
                if (latest->load() != arrivals->generation)
                    return false; // a newer strip is on its way
                QImage image = frame ? toQImage(*frame) : QImage();
                bool hand = false;
                {
                    std::lock_guard lock(arrivals->mutex);
                    arrivals->images.emplace_back(index, std::move(image));
                    // Only the picture that finds no hand-over queued posts one; those arriving
                    // before it runs are taken along by it.
                    hand = !std::exchange(arrivals->queued, true);
                }
                if (hand)
                    postToMain([self, alive, arrivals] {
                        if (*alive)
                            self->showArrivals(arrivals, false);
                    });
                return true;
            });
        };
        auto making = thumbnailQueue().run(std::move(job));
        // This also resumes after a strip stopped early; showArrivals then drops it by its
        // generation.
        co_await std::move(making);
        if (*alive)
            self->showArrivals(arrivals, true);
    }(this, m_alive, generation);
}

void TrimmerVM::showArrivals(const std::shared_ptr<Arrivals>& arrivals, bool last) {
    if (arrivals->generation != m_generation)
        return; // an older strip never replaces a newer one
    std::vector<std::pair<std::size_t, QImage>> images;
    {
        std::lock_guard lock(arrivals->mutex);
        images.swap(arrivals->images);
        // Cleared under the same lock that empties the list, so a picture added afterwards posts a
        // new hand-over and none is left behind.
        arrivals->queued = false;
    }
    if (images.empty() && !last)
        return;
    // The earlier strip is replaced only now, when the new one has a picture or has ended.
    if (m_shownGeneration != arrivals->generation) {
        m_thumbnails.assign(arrivals->count, QImage());
        m_shownGeneration = arrivals->generation;
        m_made = 0;
        m_placeholders = false;
        m_complete = false;
    }
    for (auto& [index, image] : images) {
        if (index >= m_thumbnails.size())
            continue;
        m_thumbnails[index] = std::move(image);
        // Failed frames count as well, so a strip with gaps still reaches its full number.
        ++m_made;
    }
    const bool complete = last || m_made >= m_thumbnails.size();
    // When the 21st of 21 pictures has completed the strip, the closing call brings nothing new
    // and no second signal is sent.
    if (images.empty() && complete == m_complete)
        return;
    m_complete = complete;
    emit thumbnailsChanged();
}

} // namespace vlm
