#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"

#include <algorithm>

namespace vlm {

MultiSourceTypeAllocator::MultiSourceTypeAllocator(VideoSourcesRef videoSources)
    : m_videoSources(std::move(videoSources)), m_tyProgress(TYProgress::make(0, 0)) {
    for (const auto& source : m_videoSources->sources())
        m_allocators.push_back(std::make_unique<TypeAllocator>(source));
    for (const auto& allocator : m_allocators)
        m_tyProgress->addChild(allocator->tyProgress());
}

QCoro::Task<void> MultiSourceTypeAllocator::allocate(bool force, CancellationToken cancel) {
    // Named tasks: the token's copy must not live in the co_await expression (GCC 12).
    for (const auto& allocator : m_allocators) {
        auto pass = allocator->allocateUpToFreefall(cancel);
        co_await std::move(pass);
    }
    choosePrimarySource();
    for (const auto& allocator : m_allocators) {
        auto pass = allocator->allocateAfterFreefall(cancel);
        co_await std::move(pass);
    }
    co_await allocateInterviews();
    cancel.throwIfCancelled();
    for (const auto& allocator : m_allocators)
        co_await allocator->apply(force);
}

void MultiSourceTypeAllocator::choosePrimarySource() {
    if (m_videoSources->manuallySetPrimary() || m_allocators.empty())
        return;
    std::vector<int> regular;
    for (const auto& allocator : m_allocators) {
        const auto& clips = allocator->analysedClips();
        regular.push_back(int(std::count_if(clips.begin(), clips.end(),
                                            [](const auto& c) { return c->proposedType() == ClipType::regular; })));
    }
    std::size_t chosen = std::size_t(std::max_element(regular.begin(), regular.end()) - regular.begin());
    const auto videographer = std::find_if(m_allocators.begin(), m_allocators.end(),
                                           [](const auto& a) { return a->cameraType() == CameraType::videographer; });
    if (videographer != m_allocators.end()) {
        const auto index = std::size_t(videographer - m_allocators.begin());
        if (regular[index] >= videographerPrimaryRegularClips)
            chosen = index;
    }
    const auto sources = m_videoSources->sources();
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i]->setPrimary(i == chosen);
    m_videoSources->sortPrimaryFirst();
}

QCoro::Task<void> MultiSourceTypeAllocator::allocateInterviews() {
    if (m_allocators.size() == 1 && m_allocators.front()->cameraType() == CameraType::handcam)
        m_allocators.front()->useLastCanopyAsExitInterview();
    co_await allocateLandingPlusExitInterview();
}

QCoro::Task<void> MultiSourceTypeAllocator::allocateLandingPlusExitInterview() {
    std::vector<TypeAllocator*> ordered;
    for (const auto& allocator : m_allocators)
        if (allocator->videoMediaSource()->primary())
            ordered.push_back(allocator.get());
    for (const auto& allocator : m_allocators)
        if (!allocator->videoMediaSource()->primary())
            ordered.push_back(allocator.get());
    const auto anyInterview = [this] {
        return std::any_of(m_allocators.begin(), m_allocators.end(), [](const auto& allocator) {
            const auto& clips = allocator->analysedClips();
            return std::any_of(clips.begin(), clips.end(), [](const auto& c) {
                return c->proposedType() == ClipType::exitInterview ||
                       c->proposedType() == ClipType::landingAndInterview;
            });
        });
    };
    for (TypeAllocator* allocator : ordered) {
        if (anyInterview())
            co_return;
        co_await allocator->setLandingPlusExitInterviewIfAppropriate();
    }
}

QCoro::Task<std::optional<CameraType>> MultiSourceTypeAllocator::probableCameraType(ClipList clips) {
    auto load = AnalysedClip::loadAll(std::move(clips), nullptr);
    const AnalysedClipList analysed = co_await std::move(load);
    if (analysed.empty())
        co_return std::nullopt;
    const std::vector<ClassificationType> freefall{ClassificationType::handcamFreefall,
                                                   ClassificationType::videographerFreefall};
    AnalysedClipRef best = analysed.front();
    for (const auto& clip : analysed)
        if (clip->count(freefall) > best->count(freefall))
            best = clip;
    if (!best->analysis() || best->count(freefall) <= probableCameraFreefallFrames)
        co_return std::nullopt;
    const int horizontal = best->count({ClassificationType::handcamFreefall});
    const int vertical = best->count({ClassificationType::videographerFreefall});
    co_return vertical < horizontal ? CameraType::handcam : CameraType::videographer;
}

} // namespace vlm
