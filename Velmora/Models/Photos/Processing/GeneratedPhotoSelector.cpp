/*
 * Chooses the moments of one clip that become photos. photoRequests() loads the analysis and
 * passes one list of shared selections through the stages: best faces, filled gaps, dense
 * candidates around interest points, thinning, censoring, then the marks. The list stages take and
 * return the list, while the marking stages change its elements in place through the shared
 * pointers. Stage order matters: filling relies on time order, and the marks are set after
 * dropping so that they land on moments that remain.
 */
#include "Velmora/Models/Photos/Processing/GeneratedPhotoSelector.h"

#include "Velmora/Models/Photos/Processing/PhotoWork.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {
using Selection = GeneratedPhotoSelector::PhotoSelection;
using Selections = GeneratedPhotoSelector::Selections;

// Stable, so selections with equal times keep the order in which they were added.
void sortByTime(Selections& s) {
    std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a->time < b->time; });
}

float fqOf(const std::shared_ptr<Selection>& s) { return s->fq; }
} // namespace

GeneratedPhotoSelector::GeneratedPhotoSelector(ClipRef clip, ClipAnalysisRef clipAnalysis, std::int64_t clipIndex,
                                               CameraType cameraType)
    : m_clip(std::move(clip)), m_clipAnalysis(std::move(clipAnalysis)), m_clipIndex(clipIndex),
      m_cameraType(cameraType) {}

double GeneratedPhotoSelector::spacing(ClipType type) {
    switch (type) {
    case ClipType::freefall:
    case ClipType::canopy: return 1.0;
    case ClipType::landing: return 2.0;
    default: return 3.0;
    }
}

// The photo keeps the time passed in, which can differ from the frame's own time when
// makeSelection() borrows the scores of the closest frame. headCount stays empty when the frame
// has no count, which is not the same as zero heads.
std::shared_ptr<Selection> GeneratedPhotoSelector::scored(const FrameAnalysis& frame, double time,
                                                          bool allowExtraClose) const {
    auto s = std::make_shared<Selection>();
    s->time = time;
    s->allowExtraClose = allowExtraClose;
    s->fq = frame.faceQuality(false, m_clip->type() == ClipType::freefall, std::nullopt);
    if (const auto heads = frame.headCount())
        s->headCount = *heads;
    s->centered = frame.isCentered(true);
    return s;
}

// Without an analysis or a close frame the moment is still returned, with face score 0, no head
// count and not centred.
std::shared_ptr<Selection> GeneratedPhotoSelector::makeSelection(double time, bool allowExtraClose) const {
    if (m_clipAnalysis)
        if (const auto frame = m_clipAnalysis->closestFrame(time))
            return scored(*frame, time, allowExtraClose);
    auto s = std::make_shared<Selection>();
    s->time = time;
    s->allowExtraClose = allowExtraClose;
    return s;
}

// Splits the analysed frames into runs of 2 * spacing frames and takes the best face of each. The
// size counts frames, not seconds: 2 for freefall and canopy, 4 for landing, 6 otherwise. The last
// run may be shorter.
Selections GeneratedPhotoSelector::initialSelections(double spacing) const {
    Selections out;
    if (!m_clipAnalysis)
        return out;
    const auto frames = m_clipAnalysis->analysis(m_clip->trimmedRange());
    const auto groupSize = std::size_t(2 * spacing);
    std::vector<const FrameAnalysis*> group;
    const auto score = [&] {
        const FrameAnalysis* best = nullptr;
        float bestQuality = 0;
        for (const auto* f : group) {
            const float q = f->faceQuality(false, m_clip->type() == ClipType::freefall, std::nullopt);
            // The first frame enters even with score 0; after that a strictly better score is
            // needed, so the earlier frame wins a tie.
            if (!best || q > bestQuality) {
                best = f;
                bestQuality = q;
            }
        }
        // A run without a clear face adds nothing here; fillInFrames() covers the gap it leaves.
        if (best && bestQuality > 0.1f)
            out.push_back(scored(*best, best->actualSeconds, false));
        group.clear();
    };
    for (const auto& frame : frames) {
        group.push_back(&frame);
        if (group.size() == groupSize)
            score();
    }
    if (!group.empty())
        score();
    return out;
}

// Adds moments so that long stretches without a face still get photos. With spacing 3 and
// selections at 0 and 10 it adds 3 and 6; 9 is refused because it lies beyond 10 - 3.
Selections GeneratedPhotoSelector::fillInFrames(Selections selections, double spacing) const {
    const auto range = m_clip->trimmedRange();
    const double start = range.start.toSeconds();
    const double end = range.end().toSeconds();
    // front() and back() below need a non-empty list in time order, so an empty one starts with
    // both ends of the trimmed clip.
    if (selections.empty())
        selections = {makeSelection(start, false), makeSelection(end, false)};
    const double firstTime = selections.front()->time;
    const double lastTime = selections.back()->time;
    if (firstTime > start + spacing)
        selections.push_back(makeSelection(start, false));
    if (end - spacing > lastTime)
        selections.push_back(makeSelection(end, false));
    sortByTime(selections);
    // Collected apart, because inserting while looping would change the neighbours being measured.
    Selections added;
    for (std::size_t i = 1; i < selections.size(); ++i) {
        const double previous = selections[i - 1]->time;
        const double current = selections[i]->time;
        // A gap under two spacings has no point that is a full spacing away from both ends.
        if (current < previous + 2 * spacing)
            continue;
        for (int k = 0;; ++k) {
            const double t = previous + spacing + k * spacing;
            if (t > current - spacing)
                break;
            added.push_back(makeSelection(t, false));
        }
    }
    selections.insert(selections.end(), added.begin(), added.end());
    sortByTime(selections);
    return selections;
}

// Offers twelve candidates per interest point, half a second apart: a point at 20 s gives 17.0 to
// 22.5. Those outside the trimmed range are left out. The result is no longer in time order;
// removeTooClose() sorts it again.
Selections GeneratedPhotoSelector::addInterestPointSelections(Selections selections) const {
    const auto range = m_clip->trimmedRange();
    for (const auto& point : m_clip->interestPoints()) {
        const double loc = point->locationSeconds();
        for (int k = 0; k < 12; ++k) {
            const double t = loc - 3 + k * 0.5;
            if (range.contains(MediaTime::seconds(t)))
                selections.push_back(makeSelection(t, true));
        }
    }
    return selections;
}

Selections GeneratedPhotoSelector::removeTooClose(Selections selections) {
    sortByTime(selections);
    std::shared_ptr<Selection> reference;
    for (const auto& c : selections) {
        if (reference) {
            // One extra-close moment in the pair is enough for the smaller distance. Exactly 0.5
            // apart passes, so the half-second candidates can all stay.
            const double minimum = c->allowExtraClose || reference->allowExtraClose ? 0.5 : 0.9;
            if (std::abs(reference->time - c->time) < minimum) {
                if (c->featured)
                    reference->tooClose = true;
                else if (reference->featured)
                    c->tooClose = true;
                else if (c->fq > reference->fq)
                    reference->tooClose = true;
                else
                    c->tooClose = true;
            }
        }
        // A dropped moment never becomes the reference, so the next one is measured against a
        // moment that stays.
        if (!c->tooClose)
            reference = c;
    }
    std::erase_if(selections, [](const auto& s) { return s->tooClose; });
    return selections;
}

// Runs after the filling stage, so a censored stretch stays empty instead of being filled again.
Selections GeneratedPhotoSelector::removeCensored(Selections selections) const {
    std::vector<MediaTimeRange> ranges;
    for (const auto& r : m_clip->censorRanges())
        ranges.push_back(r->cmTimeRange());
    std::erase_if(selections, [&](const auto& s) {
        const auto t = MediaTime::seconds(s->time);
        return std::any_of(ranges.begin(), ranges.end(), [&](const MediaTimeRange& r) { return r.contains(t); });
    });
    return selections;
}

// Features one moment per group of consecutive selections, plus those near interest points. With
// 20 selections outside canopy, k is 3 and g is 6, giving groups of 6, 6, 6 and 2. In canopy d is
// 3, so k is 6 and g is 3, giving seven groups; below six selections each one is featured.
void GeneratedPhotoSelector::markFeatured(const Selections& selections) const {
    const std::size_t n = selections.size();
    std::size_t d = 6;
    if (m_clip->type() == ClipType::canopy)
        d = n < 6 ? 1 : n / 6;
    std::size_t k = std::size_t(float(n) / float(d));
    if (k < 2)
        k = 1;
    const std::size_t g = n / k;
    Selections bucket;
    const auto mark = [&] {
        const auto best = bestByFace(bucket, fqOf);
        // When no face scored above zero the middle moment stands in, so each group still gets
        // one.
        if (best->fq > 0)
            best->featured = true;
        else
            bucket[bucket.size() / 2]->featured = true;
        bucket.clear();
    };
    if (g > 0) {
        for (const auto& s : selections) {
            bucket.push_back(s);
            if (bucket.size() == g)
                mark();
        }
        if (!bucket.empty())
            mark();
    }
    // These come on top of the group winners and have no upper limit.
    for (const auto& point : m_clip->interestPoints()) {
        const double loc = point->locationSeconds();
        for (const auto& s : selections)
            if (s->time >= loc - 3 && s->time <= loc + 3)
                s->featured = true;
    }
}

// Marks at most one centred freefall moment, between 10 s after the exit and 3 s before the
// opening: exit at 30 and opening at 75 search 40 to 72. If either point is absent, or they lie 13
// s or less apart, nothing is marked.
void GeneratedPhotoSelector::markMerchStore(const Selections& selections) const {
    if (m_clip->type() != ClipType::freefall)
        return;
    const auto exit = m_clip->interestPoint(InterestType::exit);
    const auto opening = m_clip->interestPoint(InterestType::opening);
    if (!exit || !opening)
        return;
    const double lower = exit->locationSeconds() + 10;
    const double upper = opening->locationSeconds() - 3;
    if (!(upper > lower))
        return;
    Selections candidates;
    for (const auto& s : selections)
        if (s->time >= lower && s->time <= upper && s->centered)
            candidates.push_back(s);
    const auto pick = merchStoreChoice(candidates, fqOf, [](const auto& s) { return s->headCount; });
    if (pick)
        pick->merchStore = true;
}

std::vector<PhotoExtractionRequest> GeneratedPhotoSelector::requests(const Selections& selections) const {
    std::vector<PhotoExtractionRequest> out;
    out.reserve(selections.size());
    for (const auto& s : selections) {
        PhotoExtractionRequest r;
        r.clipID = m_clip->id();
        r.clipType = m_clip->type();
        r.cameraType = cameraType::stillsCameraType(m_cameraType);
        r.requestedSeconds = s->time;
        r.faceQuality = s->fq;
        r.featured = s->featured;
        r.centered = s->centered;
        r.merchStore = s->merchStore;
        r.clipIndex = m_clipIndex;
        out.push_back(r);
    }
    return out;
}

QCoro::Task<std::vector<PhotoExtractionRequest>> GeneratedPhotoSelector::photoRequests() {
    auto load = m_clip->file()->loadClipAnalysis();
    m_clipAnalysis = co_await std::move(load);
    const double space = spacing(m_clip->type());
    // When the loaded analysis is null this list is empty, and fillInFrames() then spreads moments
    // over the trimmed clip by spacing alone.
    auto s = initialSelections(space);
    s = fillInFrames(std::move(s), space);
    s = addInterestPointSelections(std::move(s));
    s = removeTooClose(std::move(s));
    s = removeCensored(std::move(s));
    markFeatured(s);
    markMerchStore(s);
    co_return requests(s);
}

} // namespace vlm
