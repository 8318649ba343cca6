// The analysis of one clip: a record per sampled frame (every 0.5 s), written by the vision service as JSON and
// read back by the application, which asks it for timelines and label counts, the jump moments (exit, opening,
// landing), the best selfie moments and the focus curve. Not thread-safe: its two caches (scene counts, focus
// interpolator) are filled on first use, so one instance is queried from one thread at a time.
#pragma once

#include "AnalysisResults/FocusInfo.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "Platform/Media/MediaTime.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class ClipAnalysis {
public:
    static constexpr double interval = 0.5;
    static constexpr float sceneConfidenceThreshold = 0.6f;

    struct TimeQuality {
        MediaTime time;
        float quality = 0;
    };

    // The clip's own telemetry moments (seconds from its start) that the scene model took as its cue: between
    // exit and opening freefall, then canopy, after the landing landed. Absent where the clip's telemetry has no
    // exit or no opening: its scene labels then rest on the picture alone.
    struct TelemetryMoments {
        double exit = 0;
        double opening = 0;
        std::optional<double> landing;
        bool operator==(const TelemetryMoments&) const = default;
    };

    // Keeps the frames sorted by time (stable).
    ClipAnalysis(std::vector<FrameAnalysis> analysis, std::optional<CGSize> sourceAspectRatio,
                 std::optional<TelemetryMoments> telemetryMoments = std::nullopt);

    const std::vector<FrameAnalysis>& analysis() const { return m_analysis; }
    const std::optional<CGSize>& sourceAspectRatio() const { return m_sourceAspectRatio; }
    const std::optional<TelemetryMoments>& telemetryMoments() const { return m_telemetryMoments; }

    // Timelines and counts.
    std::vector<SceneSample> timeline(const ModelSelection& selection) const;
    std::vector<SceneSample> sceneTimeline() const;
    // Confident scene labels (above 0.6) by count; computed once and kept.
    const std::map<std::string, int>& sceneCounts();
    void setSceneCounts(std::map<std::string, int> counts) { m_sceneCounts = std::move(counts); }
    std::map<std::string, int> unfilteredSceneCounts() const;
    int sceneCount(const std::vector<ClassificationType>& identifiers);
    bool hasScene(const std::vector<ClassificationType>& identifiers, float withPercentage, int orCount);
    std::vector<ModelSelection> analysedModels() const;

    // Jump moments, seconds from the start of the clip.
    std::optional<double> exit(CameraType camera) const;
    std::optional<double> opening(CameraType camera, std::optional<double> exitTime) const;
    std::optional<double> landing(CameraType camera) const;
    std::vector<double> nonGreatMoments() const;

    // Selfie and face quality.
    std::vector<FrameAnalysis> analysis(const MediaTimeRange& range) const;
    std::optional<MediaTime> bestSelfie(const MediaTimeRange& range, bool isFreefall) const;
    std::optional<MediaTimeRange> bestAverageSelfieRange(const MediaTimeRange& range, const MediaTime& duration, bool portrait,
                                                         bool isSkydive) const;

    // Focus.
    std::optional<FocusInfo> focusInfo(bool isSkydiving);
    const std::shared_ptr<FocusInterpolator>& focusInterpolator() const { return m_focusInterpolator; }
    std::optional<FrameAnalysis> closestFrame(double seconds) const;

    // {"analysis": [...], "sourceAspectRatio": [w, h], "telemetryMoments": {"exit": s, "opening": s, "landing": s}};
    // decoding keeps the file's frame order.
    nlohmann::json toJson() const;
    static ClipAnalysis fromJson(const nlohmann::json& json);

private:
    struct Unsorted {};
    ClipAnalysis(Unsorted, std::vector<FrameAnalysis> analysis, std::optional<CGSize> sourceAspectRatio,
                 std::optional<TelemetryMoments> telemetryMoments);
    bool carries(const FrameAnalysis& frame, const ModelSelection& selection, const std::string& label) const;
    std::optional<double> afterMoment(ModelType type, CameraType camera, double offset) const;

    std::vector<FrameAnalysis> m_analysis;
    std::optional<CGSize> m_sourceAspectRatio;
    std::optional<TelemetryMoments> m_telemetryMoments;
    std::shared_ptr<FocusInterpolator> m_focusInterpolator;
    std::optional<std::map<std::string, int>> m_sceneCounts;
};

// The element at the middle of the first window of `windowSize` elements in which at least half pass the test.
template <class Collection, class Test>
auto findPhaseTransition(const Collection& items, std::size_t windowSize, Test hasTransitioned)
    -> std::optional<typename Collection::value_type> {
    if (windowSize >= items.size())
        return std::nullopt;
    for (std::size_t s = 0; s + windowSize <= items.size(); ++s) {
        std::size_t count = 0;
        for (std::size_t i = s; i < s + windowSize; ++i)
            if (hasTransitioned(items[i]))
                ++count;
        if (double(count) / double(windowSize) >= 0.5)
            return items[s + windowSize / 2];
    }
    return std::nullopt;
}

// The first element of the first window of n elements that passes the test.
template <class Collection, class Test>
auto firstMatching(const Collection& items, std::size_t n, Test test) -> std::optional<typename Collection::value_type> {
    using Value = typename Collection::value_type;
    if (n > items.size())
        return std::nullopt;
    for (std::size_t i = 0; i + n <= items.size(); ++i) {
        std::vector<Value> window(items.begin() + i, items.begin() + i + n);
        if (test(window))
            return items[i];
    }
    return std::nullopt;
}

} // namespace vlm
