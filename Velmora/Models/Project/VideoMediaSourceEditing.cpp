// The editor's operations on one source's clip list.
#include "Velmora/Models/Project/VideoMediaSource.h"

#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <algorithm>

namespace vlm {

QCoro::Task<void> VideoMediaSource::setType(ClipType type, ClipRef clip) {
    auto self = shared_from_this();
    if (clip->type() == type || !indexOf(clip))
        co_return;
    // Clips whose type is in the returned list give way and become regular before the chosen clip
    // takes its type. With no list, no clip is reset here.
    if (const auto conflicting = clipType::compatibleTypes(type)) {
        // Loops over a copy, since m_clips may be replaced while a clip's points are being
        // positioned, which would invalidate the iterators.
        const ClipList clips = m_clips;
        for (const auto& other : clips) {
            if (std::find(conflicting->begin(), conflicting->end(), other->type()) == conflicting->end())
                continue;
            other->setType(ClipType::regular);
            co_await other->positionInterestPoints();
        }
    }
    clip->setType(type);
    // Marks the chosen clip alone; clips retyped around it keep the flag they had.
    clip->setTypeSetByHand(true);
    co_await clip->positionInterestPoints();

    if (type == ClipType::freefall || type == ClipType::landing) {
        const ClipList clips = m_clips;
        const auto firstOf = [&](ClipType t) {
            return std::find_if(clips.begin(), clips.end(), [t](const ClipRef& c) { return c->type() == t; });
        };
        const auto freefall = firstOf(ClipType::freefall);
        const auto landing = firstOf(ClipType::landing);
        // Iterators compare by position, so clips are filled in only when the first freefall
        // stands before the first landing. For a handcam, freefall, regular, skip, landing becomes
        // freefall, canopy, skip, landing; for another camera the regular clip becomes skip.
        if (freefall != clips.end() && landing != clips.end() && freefall < landing) {
            const ClipType between = m_cameraType == CameraType::handcam ? ClipType::canopy : ClipType::skip;
            for (auto it = freefall + 1; it != landing; ++it) {
                const ClipRef& c = *it;
                if (c->type() == ClipType::skip || c->type() == between)
                    continue;
                c->setType(between);
                co_await c->positionInterestPoints();
            }
        }
    }
    // Comes last because the canopy count depends on the types, which are final only now.
    clipsDidChange();
}

QCoro::Task<ClipRef> VideoMediaSource::duplicate(ClipRef clip, ClipDuplicateType kind) {
    auto self = shared_from_this();
    if (!indexOf(clip))
        co_return {};
    // Built anew from the original's file, duration and resolution; the type is set to regular and
    // the points are positioned afresh instead of being taken over.
    auto copy = Clip::make(clip->file(), clip->duration(), clip->resolution());
    copy->setDuplicate(kind);
    copy->setType(ClipType::regular);
    co_await copy->positionInterestPoints();
    // The list may have changed meanwhile: insert after the original where it now stands, else at the end.
    ClipList next = m_clips;
    const auto at = indexOf(clip);
    next.insert(at ? next.begin() + std::ptrdiff_t(*at + 1) : next.end(), copy);
    storeClips(std::move(next), true);
    co_return copy;
}

void VideoMediaSource::remove(const ClipRef& clip) {
    ClipList next = m_clips;
    if (const auto at = indexOf(clip))
        next.erase(next.begin() + std::ptrdiff_t(*at));
    // Announced even when the clip was not in the list and nothing was erased.
    storeClips(std::move(next), true);
}

QCoro::Task<void> VideoMediaSource::addFiles(std::vector<ImportFileRef> files) {
    auto self = shared_from_this();
    ClipList added;
    for (const auto& file : files) {
        if (!isVideoFileType(file->path()))
            continue;
        auto clip = co_await Clip::createAsync(file);
        if (!clip)
            continue;
        clip->setType(ClipType::regular);
        co_await clip->positionInterestPoints();
        clip->setDuplicate(ClipDuplicateType::imported);
        added.push_back(std::move(clip));
    }
    // The list is read only after all waits, so changes made to it while the clips were being
    // created are kept.
    ClipList next = m_clips;
    next.insert(next.end(), added.begin(), added.end());
    storeClips(std::move(next), true);
}

// Splits the list into moved and remaining clips, then corrects the target for the moved clips
// that stood before it. With A B C D, offsets 0 and 2 and target 3, A and C both stood before it,
// so they go in at 3 - 2 = 1 of B D, giving B A C D. Offsets outside the list are ignored and the
// target is clamped to the remaining clips. The reorder flag is set even if the order comes out
// unchanged.
void VideoMediaSource::moveClips(const std::set<int>& fromOffsets, int toOffset) {
    ClipList moved;
    ClipList rest;
    int before = 0;
    for (int i = 0; i < int(m_clips.size()); ++i) {
        if (fromOffsets.count(i)) {
            moved.push_back(m_clips[std::size_t(i)]);
            if (i < toOffset)
                ++before;
        } else {
            rest.push_back(m_clips[std::size_t(i)]);
        }
    }
    const int at = std::clamp(toOffset - before, 0, int(rest.size()));
    rest.insert(rest.begin() + at, moved.begin(), moved.end());
    storeClips(std::move(rest), true);
    setDidReorderClips(true);
}

QCoro::Task<void> VideoMediaSource::markMissingClips() {
    auto self = shared_from_this();
    const ClipList clips = m_clips;
    for (const auto& clip : clips) {
        // A file away for a while (a card reader that dropped) costs the clip nothing once it is back.
        auto looking = clip->checkFile();
        co_await std::move(looking);
        if (clip->missing())
            co_await clip->positionInterestPoints();
    }
    // A canopy clip that became skip no longer counts, or a canopy clip's initial length would be wrong.
    recountCanopyClips();
}

void VideoMediaSource::clipMissingChanged() { recountCanopyClips(); }

} // namespace vlm
