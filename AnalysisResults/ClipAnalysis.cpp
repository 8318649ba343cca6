/*
 * Holds the analysed frames of one clip and derives answers from them: scene counts and timelines,
 * the times of exit, opening and landing, the best moments for faces, focus points and the JSON
 * form. Many of the queries walk the frames in list order and take it for time order. The public
 * constructor sorts to ensure this, while fromJson uses the Unsorted one and keeps the order of
 * the file. sceneCounts and focusInfo store their result in the object on first use, so they and
 * the methods built on them are not const, and threads that share one object must not call them at
 * the same time.
 */
#include "AnalysisResults/ClipAnalysis.h"

#include <algorithm>
#include <limits>

namespace vlm {

namespace {

// Compared with a strict "greater than": a label at exactly this confidence does not count.
constexpr float phaseConfidenceFloor = 0.3f;
constexpr float selfieQualityFloor = 0.15f;
const std::string scenesKey = "scenes";

// Only the first face in the list is looked at, and a quality of exactly 0 counts as no face.
bool faceless(const FrameAnalysis& frame) {
    return !frame.faceInfos || frame.faceInfos->empty() || frame.faceInfos->front().quality == 0.f;
}

MediaTime mediaTime(const FrameAnalysis& frame) {
    return MediaTime::seconds(frame.actualSeconds);
}

} // namespace

ClipAnalysis::ClipAnalysis(std::vector<FrameAnalysis> analysis, std::optional<CGSize> sourceAspectRatio,
                           std::optional<TelemetryMoments> telemetryMoments)
    : m_analysis(std::move(analysis)), m_sourceAspectRatio(sourceAspectRatio), m_telemetryMoments(telemetryMoments) {
    // Frames with equal times keep the order in which they were given.
    std::stable_sort(m_analysis.begin(), m_analysis.end(),
                     [](const FrameAnalysis& a, const FrameAnalysis& b) { return a.actualSeconds < b.actualSeconds; });
}

// The tag picks this overload, which takes the frames as they come; time order is then up to the
// caller.
ClipAnalysis::ClipAnalysis(Unsorted, std::vector<FrameAnalysis> analysis, std::optional<CGSize> sourceAspectRatio,
                           std::optional<TelemetryMoments> telemetryMoments)
    : m_analysis(std::move(analysis)), m_sourceAspectRatio(sourceAspectRatio), m_telemetryMoments(telemetryMoments) {}

std::vector<SceneSample> ClipAnalysis::timeline(const ModelSelection& selection) const {
    const auto key = selection.prefix();
    std::vector<SceneSample> samples;
    for (const auto& frame : m_analysis) {
        auto it = frame.modelClassifications.find(key);
        // Frames without an entry for this model are left out, so the result can be shorter than
        // the frame list. Low confidence is no reason to skip a frame here.
        if (it != frame.modelClassifications.end())
            samples.push_back({frame.actualSeconds, it->second.identifier, it->second.confidence});
    }
    return samples;
}

std::vector<SceneSample> ClipAnalysis::sceneTimeline() const {
    return timeline({ModelType::scenes, std::nullopt});
}

const std::map<std::string, int>& ClipAnalysis::sceneCounts() {
    // Tests whether the counts were made, not whether there are any, so a clip without confident
    // scenes is not counted again on each call.
    if (!m_sceneCounts) {
        std::map<std::string, int> counts;
        for (const auto& frame : m_analysis) {
            auto it = frame.modelClassifications.find(scenesKey);
            if (it != frame.modelClassifications.end() && it->second.confidence > sceneConfidenceThreshold)
                ++counts[it->second.identifier];
        }
        m_sceneCounts = std::move(counts);
    }
    return *m_sceneCounts;
}

// Counts every scene label whatever its confidence, and anew on each call, so its totals can be
// higher than those of sceneCounts.
std::map<std::string, int> ClipAnalysis::unfilteredSceneCounts() const {
    std::map<std::string, int> counts;
    for (const auto& sample : sceneTimeline())
        ++counts[sample.identifier];
    return counts;
}

int ClipAnalysis::sceneCount(const std::vector<ClassificationType>& identifiers) {
    const auto& counts = sceneCounts();
    int total = 0;
    // A type listed twice is added twice; a type that was never counted adds nothing.
    for (auto type : identifiers) {
        auto it = counts.find(classificationType::rawValue(type));
        if (it != counts.end())
            total += it->second;
    }
    return total;
}

// True when the scenes occur in more than `orCount` frames, or else when they make up more than
// `withPercentage` of all confidently labelled frames. The share is a fraction: 3 of 10 frames
// with 0.25 and an `orCount` of 5 fails the first test, then passes because 0.3 is greater than
// 0.25.
bool ClipAnalysis::hasScene(const std::vector<ClassificationType>& identifiers, float withPercentage, int orCount) {
    const int c = sceneCount(identifiers);
    if (c > orCount)
        return true;
    int total = 0;
    for (const auto& [label, count] : sceneCounts())
        total += count;
    // Without any confident scene there is no share to compare, and the division below would be 0
    // by 0.
    if (total == 0)
        return false;
    return float(c) / float(total) > withPercentage;
}

std::vector<ModelSelection> ClipAnalysis::analysedModels() const {
    std::vector<ModelSelection> kept;
    // One frame with an entry is enough for a model to count as analysed.
    for (const auto& selection : ModelSelection::all())
        if (!timeline(selection).empty())
            kept.push_back(selection);
    std::stable_sort(kept.begin(), kept.end());
    return kept;
}

bool ClipAnalysis::carries(const FrameAnalysis& frame, const ModelSelection& selection, const std::string& label) const {
    auto it = frame.modelClassifications.find(selection.prefix());
    return it != frame.modelClassifications.end() && it->second.identifier == label &&
           it->second.confidence > phaseConfidenceFloor;
}

std::optional<double> ClipAnalysis::afterMoment(ModelType type, CameraType camera, double offset) const {
    constexpr std::size_t window = 10;
    // At least 11 frames are needed; a clip with 10 gives none whatever its labels say.
    if (m_analysis.size() < window + 1)
        return std::nullopt;
    const ModelSelection selection{type, camera};
    auto frame = findPhaseTransition(m_analysis, window,
                                     [&](const FrameAnalysis& f) { return carries(f, selection, "after"); });
    if (!frame)
        return std::nullopt;
    // The offset shifts the time of the found frame: a frame at 12.0 s with an offset of -0.7
    // gives 11.3 s.
    return frame->actualSeconds + offset;
}

std::optional<double> ClipAnalysis::exit(CameraType camera) const {
    return afterMoment(ModelType::exit, camera, camera == CameraType::videographer ? -1.2 : -0.7);
}

std::optional<double> ClipAnalysis::landing(CameraType camera) const {
    return afterMoment(ModelType::landing, camera, -1.0);
}

// Works from the end of the clip backwards, so it looks for frames labelled "before" where
// afterMoment, going forwards, looks for "after".
std::optional<double> ClipAnalysis::opening(CameraType camera, std::optional<double> exitTime) const {
    std::vector<FrameAnalysis> candidates;
    // With a known exit only frames from 7 to 80 seconds after it are candidates, both ends
    // included: an exit at 100 s keeps 107 s to 180 s. Without one the whole clip is searched.
    for (const auto& frame : m_analysis)
        if (!exitTime || (frame.actualSeconds >= *exitTime + 7 && frame.actualSeconds <= *exitTime + 80))
            candidates.push_back(frame);
    // Reversing a copy leaves m_analysis in its own order for the other queries.
    std::reverse(candidates.begin(), candidates.end());
    const std::size_t window = camera == CameraType::handcam ? 10 : 20;
    const ModelSelection selection{ModelType::opening, camera};
    auto frame = findPhaseTransition(candidates, window,
                                     [&](const FrameAnalysis& f) { return carries(f, selection, "before"); });
    if (!frame)
        return std::nullopt;
    return frame->actualSeconds + (camera == CameraType::videographer ? -1.2 : 0.0);
}

// Reports a frame without a face only if a direct neighbour has none either, so a single faceless
// frame between two with faces is passed over. The first frame is never reported itself: when
// frames 0 and 1 are faceless and frame 2 is not, only the time of frame 1 comes back.
std::vector<double> ClipAnalysis::nonGreatMoments() const {
    std::vector<double> times;
    const std::size_t n = m_analysis.size();
    if (n < 2)
        return times;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (faceless(m_analysis[i]) && (faceless(m_analysis[i - 1]) || faceless(m_analysis[i + 1])))
            times.push_back(m_analysis[i].actualSeconds);
    // The last frame has just one neighbour, so the loop leaves it out. The check for two frames
    // above keeps n - 2 within the list.
    if (faceless(m_analysis[n - 1]) && faceless(m_analysis[n - 2]))
        times.push_back(m_analysis[n - 1].actualSeconds);
    return times;
}

std::vector<FrameAnalysis> ClipAnalysis::analysis(const MediaTimeRange& range) const {
    std::vector<FrameAnalysis> frames;
    for (const auto& frame : m_analysis)
        if (range.contains(mediaTime(frame)))
            frames.push_back(frame);
    return frames;
}

std::optional<MediaTime> ClipAnalysis::bestSelfie(const MediaTimeRange& range, bool isFreefall) const {
    std::optional<MediaTime> result;
    float best = 0;
    for (const auto& frame : analysis(range)) {
        auto lead = frame.leadFace(isFreefall);
        if (!lead)
            continue;
        // Strictly greater, so the earliest of several equally good frames wins, and faces at or
        // below the floor never give a result.
        if (lead->quality > selfieQualityFloor && lead->quality > best) {
            best = lead->quality;
            result = mediaTime(frame);
        }
    }
    return result;
}

// Tries a window of length `duration` from each sample and keeps the one with the highest average
// quality. Take samples at 0, 1, 2 and 3 s with 0.2, 0.4, 0.8 and 0.6, a duration of 1 s and a
// range ending at 3 s: the averages are 0.3, 0.6 and 0.7, so the window from 2 s wins.
std::optional<MediaTimeRange> ClipAnalysis::bestAverageSelfieRange(const MediaTimeRange& range, const MediaTime& duration,
                                                                   bool portrait, bool isSkydive) const {
    std::vector<TimeQuality> samples;
    for (const auto& frame : analysis(range))
        samples.push_back({mediaTime(frame), frame.faceQuality(portrait, isSkydive, m_sourceAspectRatio)});
    if (samples.empty())
        return std::nullopt;
    const double d = duration.toSeconds();
    const MediaTime rangeEnd = range.end();
    // Starts below any real average, so a window whose average is zero can still be the result.
    float best = -std::numeric_limits<float>::infinity();
    std::optional<MediaTimeRange> result;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const MediaTime s = samples[k].time;
        // Later samples start later still, so none of them would fit either. This holds only for
        // frames in time order.
        if (s + duration > rangeEnd)
            break;
        float sum = 0;
        int count = 0;
        for (std::size_t j = k; j < samples.size(); ++j) {
            // A sample exactly `duration` after the start still belongs to the window.
            if ((samples[j].time - s).toSeconds() > d)
                break;
            sum += samples[j].quality;
            ++count;
        }
        // The sample at k is at distance 0 from itself, so with a duration of zero or more count
        // is at least 1.
        const float average = sum / float(count);
        if (average > best) {
            best = average;
            result = MediaTimeRange::make(s, duration);
        }
    }
    return result;
}

std::optional<FocusInfo> ClipAnalysis::focusInfo(bool isSkydiving) {
    // The stored interpolator is good for one value of isSkydiving only. A call with the other
    // value builds a new one in its place, so alternating calls compute it each time.
    if (!m_focusInterpolator || m_focusInterpolator->isSkydiving() != isSkydiving) {
        std::vector<std::pair<double, double>> points;
        for (const auto& frame : m_analysis)
            points.emplace_back(frame.actualSeconds, frame.focusX(isSkydiving));
        m_focusInterpolator = std::make_shared<FocusInterpolator>(points, isSkydiving);
    }
    return FocusInfo(m_focusInterpolator->isSkydiving(), m_focusInterpolator->precomputedFocusPoints());
}

std::optional<FrameAnalysis> ClipAnalysis::closestFrame(double seconds) const {
    if (m_analysis.empty())
        return std::nullopt;
    auto it = std::find_if(m_analysis.begin(), m_analysis.end(),
                           [&](const FrameAnalysis& f) { return f.actualSeconds >= seconds; });
    // Past the last frame the search finds nothing, and the last frame is taken.
    const std::size_t i = it == m_analysis.end() ? m_analysis.size() - 1 : std::size_t(it - m_analysis.begin());
    const FrameAnalysis* chosen = &m_analysis[i];
    // The found frame is the first at or after the time, so the one before it may be nearer. With
    // frames at 0 and 0.5 s, 0.2 s gives frame 0, while 0.25 s is a tie and keeps the later frame.
    if (i > 0 && std::abs(m_analysis[i - 1].actualSeconds - seconds) < std::abs(chosen->actualSeconds - seconds))
        chosen = &m_analysis[i - 1];
    return *chosen;
}

nlohmann::json ClipAnalysis::toJson() const {
    auto frames = nlohmann::json::array();
    for (const auto& frame : m_analysis)
        frames.push_back(frame.toJson());
    nlohmann::json json = {{"analysis", std::move(frames)}};
    // Absent optional parts get no key at all, which fromJson reads back as none.
    if (m_sourceAspectRatio)
        json["sourceAspectRatio"] = analysisJson::size(*m_sourceAspectRatio);
    if (m_telemetryMoments) {
        nlohmann::json moments = {{"exit", m_telemetryMoments->exit}, {"opening", m_telemetryMoments->opening}};
        if (m_telemetryMoments->landing)
            moments["landing"] = *m_telemetryMoments->landing;
        json["telemetryMoments"] = std::move(moments);
    }
    return json;
}

// Bad input throws, either here or in the JSON library; the cache's cachedRecord catches this and
// treats the file as a miss.
ClipAnalysis ClipAnalysis::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        throw std::invalid_argument("a clip analysis is an object");
    std::vector<FrameAnalysis> frames;
    // get_ref throws unless "analysis" is an array. A plain loop over the value would also accept
    // an object and walk its members.
    for (const auto& frame : json.at("analysis").get_ref<const nlohmann::json::array_t&>())
        frames.push_back(FrameAnalysis::fromJson(frame));
    std::optional<CGSize> size;
    auto it = json.find("sourceAspectRatio");
    if (it != json.end() && !it->is_null())
        size = analysisJson::size(*it);
    std::optional<TelemetryMoments> moments;
    if (auto m = json.find("telemetryMoments"); m != json.end() && !m->is_null()) {
        // Once the moments are there, "exit" and "opening" must be numbers or at and get throw;
        // only "landing" may be missing or null.
        moments = TelemetryMoments{m->at("exit").get<double>(), m->at("opening").get<double>(), std::nullopt};
        if (auto landing = m->find("landing"); landing != m->end() && !landing->is_null())
            moments->landing = landing->get<double>();
    }
    return ClipAnalysis(Unsorted{}, std::move(frames), size, moments);
}

} // namespace vlm
