/*
 * Turns drag steps into a new time for the point, and the point's time into a place on the row and
 * still frames. A move does not refresh the picker itself: the point's change signal emits
 * positionChanged and starts the thumbnails, so a change made elsewhere has the same effect.
 * Frames are read on one shared queue and kept only if the picker still lives and no newer request
 * has begun.
 */
#include "Velmora/Features/Editor/InterestPickerVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Features/Editor/TrimmerVM.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vlm {

namespace {

// One worker for every picker: they share one frame source, which belongs to one thread at a time.
SerialQueue& pickerQueue() {
    static SerialQueue queue("interest pickers");
    return queue;
}

} // namespace

InterestPickerVM::InterestPickerVM(std::shared_ptr<InterestPoint> point, ClipRef clip, std::weak_ptr<EditPlayer> player,
                                   std::weak_ptr<Project> project, std::optional<double> width, FrameSource frames,
                                   QObject* parent)
    : QObject(parent), m_point(std::move(point)), m_clip(std::move(clip)), m_player(std::move(player)),
      m_project(std::move(project)), m_width(width), m_frames(std::move(frames)) {
    connect(m_point.get(), &InterestPoint::locationSecondsChanged, this, [this] {
        emit positionChanged();
        generateThumbnail();
    });
    connect(m_point.get(), &InterestPoint::unableToPositionChanged, this, &InterestPickerVM::positionChanged);
    connect(m_point.get(), &InterestPoint::manualLocationSecondsChanged, this, &InterestPickerVM::positionChanged);
}

// A waiting thumbnail coroutine holds its own reference to this flag, so it can still read it once
// the picker is gone.
InterestPickerVM::~InterestPickerVM() { *m_alive = false; }

// An empty result keeps callers from dividing by a zero or non-finite duration.
std::optional<double> InterestPickerVM::durationSeconds() const {
    const double d = m_clip->duration().toSeconds();
    if (!std::isfinite(d) || d <= 0)
        return std::nullopt;
    return d;
}

void InterestPickerVM::setWidth(std::optional<double> width) {
    if (m_width == width)
        return;
    m_width = width;
    emit positionChanged();
}

// On a row 600 points wide for a 30 s clip, 12 s lies at 240; 31 s would give 620 and stops at
// 600.
double InterestPickerVM::position() const {
    const auto d = durationSeconds();
    if (!m_width || !d)
        return 0;
    // Times outside the clip stay where they are stored; on the row they stop at its ends.
    return std::clamp(*m_width * m_point->locationSeconds() / *d, 0.0, *m_width);
}

std::optional<double> InterestPickerVM::laterFrameOffset(InterestType type) {
    switch (type) {
    case InterestType::exit: return 2.0;
    case InterestType::opening: return 2.5;
    case InterestType::landing: return std::nullopt;
    }
    return std::nullopt;
}

QString InterestPickerVM::labelText(InterestType type, CameraType camera) {
    switch (type) {
    case InterestType::exit: return QStringLiteral("Exit: 'GO'");
    case InterestType::opening:
        return camera == CameraType::handcam ? QStringLiteral("Opening: 'Deploy'") : QStringLiteral("Opening: 'Linestretch'");
    case InterestType::landing: return QStringLiteral("Landing: 'Touchdown'");
    }
    return {};
}

QString InterestPickerVM::label() const { return labelText(m_point->interestType(), m_clip->sourceCameraType()); }

void InterestPickerVM::move(double dx) {
    const auto d = durationSeconds();
    const auto project = m_project.lock();
    if (!m_width || *m_width <= 0 || !d || !std::isfinite(dx) || (project && project->approved()))
        return;
    // With 600 points for 30 s, a step of 20 adds 1 s to the current location, whether that was
    // automatic or manual.
    m_point->setManualLocationSeconds(m_point->locationSeconds() + dx * *d / *m_width);
    if (m_point->unableToPosition()) {
        m_point->setUnableToPosition(false);
        if (project)
            project->recomputeProblems();
    }
    // The point must already hold its new time here, as the trims are derived from it.
    m_clip->normalise(m_point, false);
    if (m_clip->type() == ClipType::freefall && project && project->videoSources())
        project->videoSources()->syncFreefallPoints(m_clip);
    if (auto player = m_player.lock())
        player->pauseAndShow(std::clamp(m_point->locationSeconds(), 0.0, *d));
    emit moved();
}

void InterestPickerVM::generateThumbnail() {
    // Of several drag steps within the 50 ms pause, only the last still matches this number and
    // reads frames.
    const auto generation = ++m_generation;
    if (!m_frames)
        return;
    // The lambda captures nothing: its arguments are copied into the coroutine, while captures
    // would die with the temporary lambda at the first suspension.
    [](InterestPickerVM* self, std::shared_ptr<bool> alive, std::uint64_t generation) -> QCoro::Task<void> {
        auto pause = Dependencies::get<ClockKey>()->sleep(std::chrono::milliseconds(50));
        co_await std::move(pause);
        // The flag is tested first because self may dangle.
        if (!*alive || self->m_generation != generation)
            co_return;
        const double t = std::round(self->m_point->locationSeconds() * 120) / 120;
        const auto offset = laterFrameOffset(self->m_point->interestType());
        struct Frames {
            std::optional<VideoImage> at;
            std::optional<VideoImage> later;
        };
        // The job owns copies of all it needs and never touches self, since the picker may be
        // destroyed while the worker reads.
        auto job = [frames = self->m_frames, t, offset] {
            Frames got;
            got.at = frames(t);
            if (!got.at)
                got.at = frames(t);
            if (!got.at) {
                char seconds[64];
                std::snprintf(seconds, sizeof seconds, "%lf", t);
                VLM_LOGE(std::string(noImageLine) + seconds);
                return got;
            }
            if (offset)
                got.later = frames(t + *offset);
            return got;
        };
        auto reading = pickerQueue().run(std::move(job));
        const auto got = co_await std::move(reading);
        // Checked again because the picker may have gone or the point moved during the read.
        // Without a frame at the point, the old pictures stay.
        if (!*alive || self->m_generation != generation || !got.at)
            co_return;
        self->m_thumb = toQImage(*got.at);
        if (got.later)
            self->m_later = toQImage(*got.later);
        emit self->framesChanged();
    }(this, m_alive, generation);
}

} // namespace vlm
