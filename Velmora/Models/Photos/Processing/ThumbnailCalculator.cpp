/*
 * Assigns stills to a project's renders as thumbnails, relaxing the demands in three passes. Each
 * pass turns a still-open render into a request, the request filters and ranks the loaded photos,
 * and the best one not too close to an earlier pick is taken. Picks and their clip times are kept
 * in members, so every choice narrows those after it, and the order of the renders decides who
 * chooses first. Photos must be loaded before candidates are asked for.
 */
#include "Velmora/Models/Photos/Processing/ThumbnailCalculator.h"

#include "Platform/Log/Log.h"
#include "Velmora/Models/Project/StillsSourceManager.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {
using Moment = ThumbnailRequest::Moment;

// Every request built here demands a face; only the insta renders also ask for a centred one.
ThumbnailRequest ask(Moment moment, CameraType camera, bool centred = false) {
    return ThumbnailRequest{moment, centred, true, camera};
}
} // namespace

ThumbnailRequest ThumbnailRequest::strict(const RenderType& renderType, bool manyRenders) {
    constexpr auto v = CameraType::videographer;
    constexpr auto h = CameraType::handcam;
    switch (renderType.source) {
    case RenderSource::videographer:
        switch (renderType.kind) {
        case RenderKind::main: return ask(Moment::canopy, v);
        case RenderKind::freefall: return ask(Moment::freefall, v);
        case RenderKind::highlights: return ask(Moment::exit, v);
        case RenderKind::insta: return ask(Moment::freefall, v, true);
        }
        break;
    case RenderSource::selfie:
        switch (renderType.kind) {
        case RenderKind::main: return ask(Moment::canopy, h);
        case RenderKind::freefall: return ask(Moment::freefall, h);
        case RenderKind::highlights: return ask(Moment::freefall, h);
        case RenderKind::insta: return ask(Moment::freefall, h, true);
        }
        break;
    // Only this source looks at manyRenders. With many renders, freefall and insta use the
    // handcam; with few, freefall shows the videographer's exit and insta the videographer's
    // freefall.
    case RenderSource::both:
        switch (renderType.kind) {
        case RenderKind::main: return ask(Moment::canopy, h);
        case RenderKind::freefall: return manyRenders ? ask(Moment::freefall, h) : ask(Moment::exit, v);
        case RenderKind::highlights: return ask(Moment::canopy, h);
        case RenderKind::insta: return ask(Moment::freefall, manyRenders ? h : v, true);
        }
        break;
    }
    return {};
}

ThumbnailCalculator::ThumbnailCalculator(ProjectRef project) : m_project(std::move(project)) {}

std::vector<GeneratedPhoto> ThumbnailCalculator::candidates(const ThumbnailRequest& request) const {
    const auto& stills = m_project->stillsSources();
    std::vector<GeneratedPhoto> out;
    for (const auto& photo : stills->photos()) {
        // Written as a negated comparison so that a NaN quality is dropped too; exactly 0.1
        // passes.
        if (request.needsFace && !(photo.faceQuality() >= 0.1f))
            continue;
        if (request.mustBeCentered && !photo.centered())
            continue;
        // A request without a camera passes both camera checks, so photos of every camera stay in.
        if (request.camera == CameraType::handcam && photo.camera() != StillsCameraType::handcam)
            continue;
        // Photos from a manual still camera count as the videographer's.
        if (request.camera == CameraType::videographer && photo.camera() != StillsCameraType::videographer &&
            photo.camera() != StillsCameraType::manual)
            continue;
        out.push_back(photo);
    }
    switch (request.moment) {
    case Moment::any: break;
    case Moment::canopy:
        std::erase_if(out, [](const GeneratedPhoto& p) { return p.clipType() != ClipType::canopy; });
        break;
    case Moment::freefall:
        std::erase_if(out, [](const GeneratedPhoto& p) { return p.clipType() != ClipType::freefall; });
        break;
    case Moment::exit: {
        // The exit is looked up per camera in the video sources, so without a camera, sources or a
        // found exit there are no candidates, and the render waits for a later pass.
        const auto& sources = m_project->videoSources();
        if (!request.camera || !sources)
            return {};
        const auto exit = stills->exitClipTime(sources, cameraType::stillsCameraType(*request.camera));
        if (!exit)
            return {};
        // Keeps the ten seconds from the exit within its own clip. With the exit at 12 s in clip
        // 2, freefall photos of clip 2 from 12 s up to but not including 22 s remain.
        std::erase_if(out, [&](const GeneratedPhoto& p) {
            return p.clipType() != ClipType::freefall || p.clipIndex() != exit->index ||
                   !(p.requestedSeconds() >= exit->seconds && p.requestedSeconds() < exit->seconds + 10.0);
        });
        break;
    }
    }
    // Best face first; the stable sort leaves photos of equal quality in the order the stills
    // source lists them.
    std::stable_sort(out.begin(), out.end(),
                     [](const GeneratedPhoto& a, const GeneratedPhoto& b) { return a.faceQuality() > b.faceQuality(); });
    return out;
}

QCoro::Task<ThumbnailCalculator::Thumbnails> ThumbnailCalculator::suggestedThumbnails() {
    auto project = m_project;
    auto load = project->stillsSources()->loadPhotos();
    co_await std::move(load);
    const auto renderTypes = project->renderTypes();
    if (!renderTypes) {
        VLM_LOGE("No renders when calculating thumbnails");
        co_return Thumbnails{};
    }
    m_renders = *renderTypes;
    // Five renders or more count as many; four do not.
    const bool many = m_renders.size() > 4;
    // Near means the same camera, the same clip and at most 6 s apart, limits included: a pick at
    // 30 s blocks 24 s to 36 s of that clip, while 36.5 s is free.
    const auto tooClose = [&](const GeneratedPhoto& photo) {
        return std::any_of(m_thumbnailClipTimes.begin(), m_thumbnailClipTimes.end(), [&](const ClipTime& t) {
            return t.cameraType == photo.camera() && t.index == photo.clipIndex() &&
                   std::abs(t.seconds - photo.requestedSeconds()) <= 6.0;
        });
    };
    // The first pass asks for the render's own moment, the second for any freefall face from its
    // camera, and the third leaves the request at its defaults. The distance rule holds in all
    // three, so a render can still end without a thumbnail.
    for (int pass = 1; pass <= 3; ++pass) {
        // The open renders are gathered before the pass begins, since the loop below adds to the
        // map being tested. Picks left from an earlier call on this object count as filled.
        std::vector<RenderType> open;
        for (const auto& render : m_renders)
            if (!m_thumbnails.count(render))
                open.push_back(render);
        for (const auto& render : open) {
            ThumbnailRequest request;
            if (pass == 1) {
                request = ThumbnailRequest::strict(render, render.source == RenderSource::both && many);
            } else if (pass == 2) {
                request.moment = Moment::freefall;
                request.needsFace = true;
                switch (render.source) {
                case RenderSource::videographer: request.camera = CameraType::videographer; break;
                case RenderSource::selfie: request.camera = CameraType::handcam; break;
                case RenderSource::both: request.camera = many ? CameraType::handcam : CameraType::videographer; break;
                }
            }
            // Candidates come best first, so the first one that is far enough away is the best
            // available.
            for (const auto& candidate : candidates(request)) {
                if (tooClose(candidate))
                    continue;
                m_thumbnails.insert_or_assign(render, candidate);
                // Recorded at once, so the next render in this same pass already avoids this
                // moment.
                m_thumbnailClipTimes.push_back(
                    ClipTime{candidate.camera(), int(candidate.clipIndex()), candidate.requestedSeconds()});
                break;
            }
        }
    }
    co_return m_thumbnails;
}

} // namespace vlm
