#include "Velmora/Models/TypeAllocator/TypeAllocator.h"

#include "Platform/Log/Log.h"

#include <fmt/format.h>

#include <algorithm>

namespace vlm {

namespace {

const std::vector<ClassificationType> freefallLabels{ClassificationType::handcamFreefall,
                                                     ClassificationType::videographerFreefall};

bool is(const AnalysedClipRef& clip, ClipType type) {
    return clip->proposedType() == type;
}

} // namespace

TypeAllocator::TypeAllocator(VideoMediaSourceRef source)
    : m_videoMediaSource(std::move(source)), m_clips(m_videoMediaSource->clips()),
      m_cameraType(m_videoMediaSource->cameraType()), m_tyProgress(TYProgress::make(0, 0)) {}

AnalysedClipList TypeAllocator::undetermined() const {
    AnalysedClipList out;
    std::copy_if(m_analysedClips.begin(), m_analysedClips.end(), std::back_inserter(out),
                 [](const auto& c) { return is(c, ClipType::undetermined); });
    return out;
}

AnalysedClipRef TypeAllocator::first(ClipType type) const {
    const auto found = std::find_if(m_analysedClips.begin(), m_analysedClips.end(),
                                    [type](const auto& c) { return is(c, type); });
    return found == m_analysedClips.end() ? nullptr : *found;
}

AnalysedClipList TypeAllocator::before(const AnalysedClipRef& clip) const {
    if (!clip)
        return m_analysedClips;
    const auto at = std::find_if(m_analysedClips.begin(), m_analysedClips.end(),
                                 [&](const auto& c) { return c->clip()->id() == clip->clip()->id(); });
    return AnalysedClipList(m_analysedClips.begin(), at);
}

AnalysedClipList TypeAllocator::after(const AnalysedClipRef& clip) const {
    if (!clip)
        return {};
    const auto at = std::find_if(m_analysedClips.begin(), m_analysedClips.end(),
                                 [&](const auto& c) { return c->clip()->id() == clip->clip()->id(); });
    return at == m_analysedClips.end() ? AnalysedClipList() : AnalysedClipList(std::next(at), m_analysedClips.end());
}

QCoro::Task<void> TypeAllocator::allocateUpToFreefall(CancellationToken cancel) {
    // The source's camera type (QR card, staff or the guess) says whose view its clips show.
    auto load = AnalysedClip::loadAll(m_clips, m_tyProgress, m_cameraType);
    m_analysedClips = co_await std::move(load);
    cancel.throwIfCancelled();
    for (const auto& clip : m_analysedClips)
        if (is(clip, ClipType::undetermined) && clip->qrCode())
            clip->setProposedType(ClipType::qrCode);
    for (const auto& clip : m_analysedClips)
        if (clip->durationSeconds() < shortClipSeconds && !is(clip, ClipType::qrCode))
            clip->setProposedType(ClipType::skip);
    const AnalysedClipRef freefall = findFreefall();
    findIntroInterview();
    if (freefall)
        for (const auto& clip : before(freefall))
            if (is(clip, ClipType::undetermined))
                clip->setProposedType(ClipType::regular);
}

AnalysedClipRef TypeAllocator::findFreefall() {
    const AnalysedClipList candidates = undetermined();
    if (candidates.empty())
        return nullptr;
    AnalysedClipRef best;
    int bestCount = -1;
    for (const auto& clip : candidates) {
        const int count = clip->count(freefallLabels);
        if (count > bestCount) {
            bestCount = count;
            best = clip;
        }
    }
    bool accepted = false;
    if (best->analysis()) {
        if (m_cameraType == CameraType::handcam) {
            accepted = best->count({ClassificationType::handcamFreefall}) > freefallFrames;
        } else {
            accepted = best->count({ClassificationType::videographerFreefall}) >= videographerFreefallFrames &&
                       best->count({ClassificationType::videographerFreefall, ClassificationType::videographerOpened}) >
                           freefallFrames;
        }
    }
    if (!accepted) {
        VLM_LOGE("MaxSkydiving Clip has very little skydiving. " + best->clip()->path().stem().string());
        return nullptr;
    }
    best->setProposedType(ClipType::freefall);
    return best;
}

void TypeAllocator::findIntroInterview() {
    for (const auto& clip : before(first(ClipType::freefall))) {
        if (is(clip, ClipType::undetermined)) {
            clip->setProposedType(ClipType::introInterview);
            return;
        }
    }
}

QCoro::Task<void> TypeAllocator::allocateAfterFreefall(CancellationToken cancel) {
    if (m_cameraType == CameraType::handcam) {
        findHandcamLanding();
        findCanopy();
    } else if (const AnalysedClipRef landing = findVideographerLanding()) {
        for (const auto& clip : before(landing))
            if (is(clip, ClipType::undetermined))
                clip->setProposedType(ClipType::skip);
    }
    findExitInterview();
    for (const auto& clip : m_analysedClips)
        if (is(clip, ClipType::undetermined))
            clip->setProposedType(ClipType::regular);
    cancel.throwIfCancelled();
    co_return;
}

AnalysedClipRef TypeAllocator::findHandcamLanding() {
    for (const auto& clip : undetermined()) {
        if (clip->couldBeLanding(CameraType::handcam)) {
            clip->setProposedType(ClipType::landing);
            return clip;
        }
    }
    return nullptr;
}

AnalysedClipRef TypeAllocator::findVideographerLanding() {
    AnalysedClipList candidates;
    for (const auto& clip : undetermined())
        if (clip->couldBeLanding(CameraType::videographer))
            candidates.push_back(clip);
    if (candidates.empty())
        return nullptr;
    AnalysedClipRef landing = candidates.front();
    if (candidates.size() > 1) {
        // The last of several is never the landing (it is usually the interview after it).
        int best = -1;
        for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
            const int count = candidates[i]->count({ClassificationType::videographerLanding});
            if (count > best) {
                best = count;
                landing = candidates[i];
            }
        }
    }
    landing->setProposedType(ClipType::landing);
    return landing;
}

void TypeAllocator::findCanopy() {
    const AnalysedClipRef landing = first(ClipType::landing);
    AnalysedClipList candidates;
    if (landing) {
        for (const auto& clip : before(landing))
            if (is(clip, ClipType::undetermined))
                candidates.push_back(clip);
    } else {
        for (const auto& clip : after(first(ClipType::freefall))) {
            if (candidates.size() == 2)
                break;
            if (is(clip, ClipType::undetermined))
                candidates.push_back(clip);
        }
    }
    for (const auto& clip : candidates)
        if (clip->couldBe(ClipType::canopy, m_cameraType))
            clip->setProposedType(ClipType::canopy);
    if (landing)
        for (const auto& clip : before(landing))
            if (is(clip, ClipType::undetermined))
                clip->setProposedType(ClipType::regular);
}

void TypeAllocator::findExitInterview() {
    const AnalysedClipList candidates = undetermined();
    if (candidates.empty())
        return;
    for (const auto& clip : candidates) {
        if (clip->couldBe(ClipType::exitInterview, m_cameraType)) {
            clip->setProposedType(ClipType::exitInterview);
            return;
        }
    }
    candidates.back()->setProposedType(ClipType::exitInterview);
}

void TypeAllocator::useLastCanopyAsExitInterview() {
    for (const auto& clip : m_analysedClips)
        if (is(clip, ClipType::landing) || is(clip, ClipType::exitInterview) || is(clip, ClipType::landingAndInterview))
            return;
    const auto last = std::find_if(m_analysedClips.rbegin(), m_analysedClips.rend(),
                                   [](const auto& c) { return is(c, ClipType::canopy); });
    if (last != m_analysedClips.rend())
        (*last)->setProposedType(ClipType::exitInterview);
}

QCoro::Task<void> TypeAllocator::setLandingPlusExitInterviewIfAppropriate() {
    const AnalysedClipRef landing = first(ClipType::landing);
    if (!landing)
        co_return;
    const ClipRef clip = landing->clip();
    if (clip->type() != ClipType::landing)
        clip->setType(ClipType::landing);
    co_await clip->positionInterestPoints();
    const auto point = clip->interestPoint(InterestType::landing);
    if (!point || point->unableToPosition())
        co_return;
    const double at = point->locationSeconds();
    if (landing->couldBeInterview(at)) {
        landing->setProposedType(ClipType::landingAndInterview);
        VLM_LOGI("Setting Landing+Interview for " + clip->file()->fileName());
    } else {
        VLM_LOGI(fmt::format("{} is not a possible interview from {:.6f}", clip->file()->fileName(), at));
    }
}

QCoro::Task<void> TypeAllocator::apply(bool force) {
    const auto canopies = std::count_if(m_analysedClips.begin(), m_analysedClips.end(),
                                        [](const auto& c) { return is(c, ClipType::canopy); });
    m_videoMediaSource->setCanopyClipCount(std::int64_t(canopies));
    const AnalysedClipList clips = m_analysedClips;
    for (const auto& analysed : clips) {
        const ClipRef clip = analysed->clip();
        if (!force && clip->type() == analysed->proposedType())
            continue;
        if (clip->type() != analysed->proposedType())
            clip->setType(analysed->proposedType());
        co_await clip->positionInterestPoints();
    }
}

} // namespace vlm
