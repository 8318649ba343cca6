// A clip with fixed answers for the planner tests: its own trims, interest points, censor ranges and search
// results.
#pragma once

#include "RenderTypes/CensorRange.h"
#include "RenderTypes/Clipish.h"
#include "RenderTypes/InterestPoint.h"

#include <map>

namespace vlm::test {

// Answers from its own fields, so no footage is read. The fields are public: tests use the setters
// for common cases and can assign the rest directly. Unset search results stay empty, which stands
// for a search that finds nothing.
class PlannerClip : public Clipish {
public:
    // The trim starts out as the whole clip. It is built from m_duration, so that member must stay
    // declared before m_trimmed, as members are initialised in declaration order.
    PlannerClip(ClipType type, std::filesystem::path path, double seconds)
        : m_type(type), m_path(std::move(path)), m_duration(MediaTime::seconds(seconds)),
          m_trimmed{MediaTime::zero(), m_duration} {}

    ClipType type() const override { return m_type; }
    MediaTime duration() const override { return m_duration; }
    std::filesystem::path path() const override { return m_path; }
    std::vector<std::shared_ptr<CensorRange>> censorRanges() const override { return m_censor; }
    std::optional<Orientation> orientation() const override { return std::nullopt; }
    std::optional<Orientation> trackPreferredOrientation() const override { return std::nullopt; }
    MediaTimeRange trimmedRange() const override { return m_trimmed; }
    // Gives null for a type that was not set through point().
    std::shared_ptr<InterestPoint> interestPoint(InterestType type) const override {
        const auto it = m_points.find(type);
        return it == m_points.end() ? nullptr : it->second;
    }
    // Notes the range asked for before answering, in the same list as bestSelfieRange(), so the
    // order of mixed searches can be read back.
    QCoro::Task<std::optional<MediaTime>> bestSelfie(MediaTimeRange range) override {
        m_searches.push_back(range);
        co_return m_bestSelfie;
    }
    QCoro::Task<std::optional<MediaTimeRange>> bestSelfieRange(MediaTimeRange range, MediaTime, bool) override {
        m_searches.push_back(range);
        co_return m_bestSelfieRange;
    }
    QCoro::Task<std::vector<double>> nonGreatMoments() override { co_return m_nonGreat; }
    // Encodes the whole source second in the result, so a test can tell which moment was sampled:
    // 12 s gives 0.37, and so does 12.9 s because the fraction is cut off.
    QCoro::Task<double> focusCenter(MediaTime at) override { co_return 0.25 + 0.01 * int(at.toSeconds()); }
    std::optional<bool> listenToCustomer() const override { return m_listen; }

    // A second point of the same type replaces the first, while censor() adds to its list. The
    // setters return the clip so that calls can be chained.
    PlannerClip& point(InterestType type, double seconds) {
        m_points[type] = std::make_shared<InterestPoint>(type, seconds, seconds, std::nullopt, std::nullopt, false);
        return *this;
    }
    PlannerClip& censor(double from, double to) {
        m_censor.push_back(std::make_shared<CensorRange>(from, to));
        return *this;
    }
    PlannerClip& trim(double from, double to) {
        m_trimmed = MediaTimeRange::secondsFromTo(from, to);
        return *this;
    }

    ClipType m_type;
    std::filesystem::path m_path;
    MediaTime m_duration;
    MediaTimeRange m_trimmed;
    std::map<InterestType, std::shared_ptr<InterestPoint>> m_points;
    std::vector<std::shared_ptr<CensorRange>> m_censor;
    std::optional<MediaTime> m_bestSelfie;
    std::optional<MediaTimeRange> m_bestSelfieRange;
    std::vector<double> m_nonGreat;
    std::optional<bool> m_listen;
    std::vector<MediaTimeRange> m_searches;
};

inline std::shared_ptr<PlannerClip> clip(ClipType type, double seconds, std::string name = "clip.mp4") {
    return std::make_shared<PlannerClip>(type, "/footage/" + name, seconds);
}

inline MediaTime secs(double s) { return MediaTime::seconds(s); }
// Takes a start and an end, unlike a braced MediaTimeRange, which takes a start and a duration.
inline MediaTimeRange range(double from, double to) { return MediaTimeRange::secondsFromTo(from, to); }

} // namespace vlm::test
