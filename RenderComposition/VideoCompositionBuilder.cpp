/*
 * Turns a render plan into timed clip pieces on two video and two audio tracks, plus the
 * instructions that tell the compositor how to place and fade them. build() runs the passes in
 * order: steps go into the tracks, their track ids and framing data feed the instruction pass, the
 * render size and frame length are set, an end title may be appended, and the result is checked.
 * The passes share the output video composition and the active-track pointers, so the end title
 * depends on the size set before it and on the track left active by the last step.
 */
#include "RenderComposition/VideoCompositionBuilder.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/MediaAsset.h"
#include "RenderComposition/AssetTracks.h"
#include "RenderComposition/AudioInsert.h"
#include "RenderComposition/CompositionValidator.h"

#include <fmt/format.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// QUrl::toLocalFile returns an empty string for a URL that is not a local file, so such a clip
// gives an empty path here.
fs::path pathOf(const RenderClip& clip) { return fs::path(clip.url().toLocalFile().toStdString()); }

// At most three fraction digits, trailing zeros dropped.
std::string decimals(double v) {
    // Fixed to three digits first, then trimmed: 12.500 becomes 12.5 and 100.000 becomes 100. The
    // point ends the zero loop, so the zeros of the whole part survive.
    std::string s = fmt::format("{:.3f}", v);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::string describe(const CalculatedVideoStep& s) {
    return fmt::format("CalculatedVideoStep(clip: {}, sourceRange: {}, destinationMainRange: {}, "
                       "destinationFadeRange: {}, isSlowmo: {}, slowMoFactor: {}, needsSourceAudio: {}, audioGroup: {})",
                       s.clip ? s.clip->url().toString().toStdString() : "nil", s.sourceRange.debugString(),
                       s.destinationMainRange.debugString(),
                       s.destinationFadeRange ? s.destinationFadeRange->debugString() : "nil", s.isSlowmo,
                       s.slowMoFactor.description(), s.needsSourceAudio,
                       s.audioGroup ? s.audioGroup->toString(QUuid::WithoutBraces).toStdString() : "nil");
}

// Zero stands for no fade, so callers can add or subtract the result without asking whether the
// step fades.
MediaTime fadeDuration(const CalculatedVideoStep& s) {
    return s.destinationFadeRange ? s.destinationFadeRange->duration : MediaTime::zero();
}

} // namespace

// The composition holds the four tracks; the builder keeps a reference and plain pointers, so the
// composition must outlive it. Both alternations begin on track A.
VideoCompositionBuilder::VideoCompositionBuilder(MediaComposition& composition, RenderFormat format,
                                                 std::optional<fs::path> extensionMovie)
    : m_composition(composition), m_format(format), m_tc(format), m_extensionMovie(std::move(extensionMovie)) {
    m_audioA = &composition.addTrack(MediaType::audio);
    m_audioB = &composition.addTrack(MediaType::audio);
    m_videoA = &composition.addTrack(MediaType::video);
    m_videoB = &composition.addTrack(MediaType::video);
    m_activeAudio = m_audioA;
    m_activeVideo = m_videoA;
}

// Validation comes last because it reads the finished instruction list, end title included.
VideoComposition VideoCompositionBuilder::build(const RenderPlan& plan) {
    const auto steps = addAssetTracks(plan.videoSteps());
    addVideoLayerInstructions(steps);
    configureVideoComposition();
    if (plan.hasEndCard())
        extendVideoTrack(plan);
    validate(plan);
    return m_videoComposition;
}

// Gathers the problems of the plan's steps first and those of the built instructions after them,
// then logs them together with a dump of the steps, so the findings stay beside the data they
// refer to.
void VideoCompositionBuilder::validate(const RenderPlan& plan) const {
    const auto& steps = plan.videoSteps();
    auto problems = CompositionValidator::stepProblems(steps);
    const auto built = CompositionValidator::instructionProblems(m_videoComposition, m_composition, steps);
    problems.insert(problems.end(), built.begin(), built.end());
    if (problems.empty())
        return;
    std::string text = fmt::format("Invalid render composition - {} problem(s) before export ({} step(s), {} "
                                   "instruction(s)):\n",
                                   problems.size(), steps.size(), m_videoComposition.instructions.size());
    for (size_t i = 0; i < problems.size(); ++i)
        text.append(i ? "\n" : "").append("  - ").append(problems[i].description());
    text += "\nPlan steps:\n";
    for (size_t i = 0; i < steps.size(); ++i)
        text.append(i ? "\n" : "").append(describe(steps[i]));
    VLM_LOGE(text);
}

void VideoCompositionBuilder::warnIfAudioJoinOverlaps(const std::optional<MediaTime>& previousEnd,
                                                      const MediaTime& nextStart, const std::string& clipName) {
    // Only a start strictly before the previous end counts: an end at 5 s and a start at 5 s pass
    // in silence, a start at 4.9 s reports 100ms.
    if (!previousEnd || !(nextStart < *previousEnd))
        return;
    const MediaTime overlap = (nextStart - *previousEnd).absoluteValue();
    VLM_LOGE(fmt::format("Audio join {}: OVERLAP {}/{} ({}ms) - prev end {}/{}, next start {}/{}", clipName,
                         overlap.value, overlap.timescale, decimals(overlap.toSeconds() * 1000), previousEnd->value,
                         previousEnd->timescale, nextStart.value, nextStart.timescale));
}

// Puts each step on the active video track and swaps tracks after it, so neighbours are on
// different tracks and a fade tail can overlap the start of the next step. The returned steps keep
// the plan's order.
std::vector<TrackStep> VideoCompositionBuilder::addAssetTracks(const std::vector<CalculatedVideoStep>& steps) {
    // Keyed by the index of the step that starts a run of sound. One insert may cover several
    // steps; the later steps of the run find no entry and add no audio of their own.
    const auto inserts = AudioInsert::inserts(steps);
    std::optional<MediaTime> previousAudioEnd;
    std::vector<TrackStep> out;
    for (size_t i = 0; i < steps.size(); ++i) {
        const CalculatedVideoStep& step = steps[i];
        const fs::path path = pathOf(*step.clip);
        // Steps that share a clip probe its file once.
        const auto clipAsset = step.clip->asset();
        // The loader hands back a reference, so clipAsset is kept as a local that lives as long as
        // the loop body uses the asset.
        const MediaAsset& asset =
            assetTracks::loadLogged(path, MediaType::video, [&]() -> const MediaAsset& { return clipAsset->load(); });
        const auto insert = inserts.find(i);
        // Sound is asked for only where an insert starts, so other steps do not log a missing
        // audio track.
        const auto tracks = assetTracks::trackPair(asset, insert != inserts.end());
        const auto& video = tracks.video;
        // The source range holds the fade tail as well as the main part: at normal speed a 5 s
        // main range with a 1 s fade takes 6 s of source.
        m_activeVideo->insertTimeRange(step.sourceRange, {path, video.index}, step.destinationMainRange.start);
        // The piece goes in at normal speed and is then stretched to the main and fade lengths
        // together. With 1.5 s of source, a 5 s main range and a 1 s fade it lasts 6 s, four times
        // as long. Without the fade in the sum the picture would end before it has faded out.
        if (step.isSlowmo)
            m_activeVideo->scaleTimeRange(MediaTimeRange::make(step.destinationMainRange.start, step.sourceRange.duration),
                                          step.destinationMainRange.duration + fadeDuration(step));
        if (insert != inserts.end()) {
            if (const auto& audio = tracks.audio) {
                const AudioInsert& a = insert->second;
                warnIfAudioJoinOverlaps(previousAudioEnd, a.destinationStart, path.filename().string());
                m_activeAudio->insertTimeRange(a.sourceRange, {path, audio->index}, a.destinationStart);
                if (a.isScaled)
                    m_activeAudio->scaleTimeRange(MediaTimeRange::make(a.destinationStart, a.sourceRange.duration),
                                                  a.destinationDuration);
                // Read after the scaling, so the next overlap check compares against the stretched
                // end.
                previousAudioEnd = m_activeAudio->timeRange().end();
                // Swapped only when sound was really inserted; a clip without an audio track does
                // not use up a turn.
                m_activeAudio = m_activeAudio == m_audioA ? m_audioB : m_audioA;
            }
        }
        if (!video.naturalSize) {
            VLM_LOGE("Unable to get size of video track");
            throw MediaError(MediaError::Case::damaged, MediaError::describe(MediaError::Case::damaged) + " (" +
                                                            path.filename().string() + ": no picture size)");
        }
        out.push_back({step, m_activeVideo->trackId(),
                       {*video.naturalSize, step.clip->orientation(), step.clip->trackPreferredOrientation()}});
        m_activeVideo = m_activeVideo == m_videoA ? m_videoB : m_videoA;
    }
    return out;
}

// Frames a step while it fades out. Landscape and pre-rendered clips hold one transform from `at`;
// other portrait clips go on moving from their last focus point to the fade-end point, over the
// times stored in those points, and `at` plays no part.
void VideoCompositionBuilder::applyFadeTransform(VideoCompositionLayerInstruction& layer, const TrackStep& step,
                                                 const MediaTime& at) const {
    if (!m_format.portrait) {
        layer.setTransform(m_tc.fillTransform(step.source, 0, true), at);
    } else if (clipType::isPrerendered(step.step.clip->type())) {
        layer.setTransform(m_tc.fitTransform(step.source), at);
    } else {
        const auto& points = step.step.clip->focusPoints();
        const auto& end = step.step.clip->fadeEndFocusPoint();
        if (!points || points->empty() || !end)
            return;
        layer.setTransformRamp(m_tc.fillTransform(step.source, points->back().center, false),
                               m_tc.fillTransform(step.source, end->center, false),
                               MediaTimeRange::fromTo(points->back().destinationTime, end->destinationTime));
    }
}

// Carries two things from step to step: the previous step, whose fade is drawn during this one,
// and the running sum of main durations. The pointer to the previous step stays good because the
// vector is not changed here.
void VideoCompositionBuilder::addVideoLayerInstructions(const std::vector<TrackStep>& steps) {
    const TrackStep* previous = nullptr;
    MediaTime running = MediaTime::zero();
    for (const auto& ts : steps) {
        const MediaTimeRange& main = ts.step.destinationMainRange;
        VideoCompositionLayerInstruction layer(ts.videoTrackId);
        if (!m_format.portrait) {
            layer.setTransform(m_tc.fillTransform(ts.source, 0, true), main.start);
        } else if (clipType::isPrerendered(ts.step.clip->type())) {
            layer.setTransform(m_tc.fitTransform(ts.source), main.start);
        } else if (const auto& points = ts.step.clip->focusPoints(); points && points->size() >= 2) {
            // Each neighbouring pair of points makes one ramp: points at 0, 2 and 5 s give ramps
            // over 0 to 2 s and 2 to 5 s.
            for (size_t i = 0; i + 1 < points->size(); ++i) {
                const FocusPoint& p = (*points)[i];
                const FocusPoint& q = (*points)[i + 1];
                layer.setTransformRamp(m_tc.fillTransform(ts.source, p.center, false),
                                       m_tc.fillTransform(ts.source, q.center, false),
                                       MediaTimeRange::fromTo(p.destinationTime, q.destinationTime));
            }
        }
        // Main ranges are expected to follow one another from zero without gap or overlap. A
        // mismatch is logged and the build goes on, with the sum continuing from its own value and
        // not from this step's start.
        if (!(running == main.start))
            VLM_LOGE("Whoops");
        const MediaTime end = running + main.duration;

        std::vector<VideoCompositionLayerInstruction> layers;
        bool fades = false;
        if (previous && previous->step.destinationFadeRange &&
            MediaTime::zero() < previous->step.destinationFadeRange->duration) {
            // The fading layer goes in before the step's own layer, which puts it in front: the
            // old picture thins out over the new one.
            VideoCompositionLayerInstruction fade(previous->videoTrackId);
            fade.setOpacityRamp(1, 0, *previous->step.destinationFadeRange);
            applyFadeTransform(fade, *previous, previous->step.destinationFadeRange->start);
            layers.push_back(std::move(fade));
            fades = true;
        }
        layers.push_back(std::move(layer));
        if (MediaTime::zero() < main.duration)
            m_videoComposition.addInstruction(std::move(layers), main);
        else if (fades)
            VLM_LOGE("Zero-length body step would drop a preceding fade: " + describe(ts.step));
        previous = &ts;
        running = end;
    }
    // After the last step no following picture can carry its fade, so the fade gets an instruction
    // of its own over the fade range.
    if (previous && previous->step.destinationFadeRange &&
        MediaTime::zero() < previous->step.destinationFadeRange->duration) {
        VideoCompositionLayerInstruction fade(previous->videoTrackId);
        fade.setOpacityRamp(1, 0, *previous->step.destinationFadeRange);
        applyFadeTransform(fade, *previous, previous->step.destinationFadeRange->start);
        m_videoComposition.addInstruction({std::move(fade)}, *previous->step.destinationFadeRange);
    }
}

void VideoCompositionBuilder::configureVideoComposition() {
    m_videoComposition.renderSize = m_format.dimensions();
    m_videoComposition.frameDuration = MediaTime::make(1, 30);
}

void VideoCompositionBuilder::extendVideoTrack(const RenderPlan& plan) {
    const auto& steps = plan.videoSteps();
    // The outro length counts from the end of the last main range, but the picture runs on through
    // the last fade, so the fade is taken off. With footage ending at 6 s, a 1 s fade and a 10 s
    // outro, the movie covers 7 to 16 s.
    const MediaTime fade = steps.empty() ? MediaTime::zero() : fadeDuration(steps.back());
    const MediaTime length = plan.outroLength() - fade;
    // Read before the insert below, which itself lengthens the composition.
    const MediaTime start = m_composition.duration();
    std::optional<MediaAsset> movie;
    if (m_extensionMovie) {
        // A file that cannot be read leaves movie empty and so ends like a missing path or a file
        // without video: one log line and no added picture.
        try {
            movie = MediaAsset::load(*m_extensionMovie);
        } catch (const MediaError&) {
        }
    }
    const auto track = movie ? movie->firstTrack(MediaType::video) : std::nullopt;
    if (!track || !track->naturalSize) {
        VLM_LOGE("Unable to load extensionMovie");
        return;
    }
    // The last step swapped the tracks, so the active one is not the one its footage is on.
    m_activeVideo->insertTimeRange(MediaTimeRange::make(MediaTime::zero(), length), {*m_extensionMovie, track->index},
                                   start);
    VideoCompositionLayerInstruction layer(m_activeVideo->trackId());
    const CGSize render = m_videoComposition.renderSize;
    // Each axis is scaled on its own, so the picture covers the frame whatever its shape: 1280 x
    // 720 into 1080 x 1920 gives 0.84375 and about 2.67. The render size must already be set.
    layer.setTransform(AffineTransform::scale(render.width / track->naturalSize->width,
                                              render.height / track->naturalSize->height),
                       start);
    m_videoComposition.addInstruction({std::move(layer)}, MediaTimeRange::make(start, length));
}

} // namespace vlm
