// A clip with fixed answers, for the plan and clip-query tests.
#pragma once

#include "RenderTypes/Clipish.h"

#include <map>

namespace vlm::test {

// Answers from public fields that a test may change after construction, and the accessors read
// them at the time of the call. A new fake has no orientations and no interest points until a test
// adds them.
class FakeClip : public Clipish {
public:
    FakeClip(ClipType type, std::filesystem::path path = "/clips/a.mp4", MediaTime duration = MediaTime::seconds(60))
        : m_type(type), m_path(std::move(path)), m_duration(duration) {}

    ClipType type() const override { return m_type; }
    MediaTime duration() const override { return m_duration; }
    std::filesystem::path path() const override { return m_path; }
    std::vector<std::shared_ptr<CensorRange>> censorRanges() const override { return {}; }
    std::optional<Orientation> orientation() const override { return m_orientation; }
    std::optional<Orientation> trackPreferredOrientation() const override { return m_trackOrientation; }
    // Nothing is trimmed: the range runs from zero over the current m_duration, so it follows a
    // later change of that field.
    MediaTimeRange trimmedRange() const override { return {MediaTime::zero(), m_duration}; }
    // Looks the type up without inserting it and gives null if the test stored none. The pointer
    // refers to the stored point itself, so changes through it affect the fake.
    std::shared_ptr<InterestPoint> interestPoint(InterestType type) const override {
        const auto it = m_points.find(type);
        return it == m_points.end() ? nullptr : it->second;
    }
    // The asynchronous queries finish without awaiting anything; an empty optional stands for no
    // selfie found.
    QCoro::Task<std::optional<MediaTime>> bestSelfie(MediaTimeRange) override { co_return std::nullopt; }
    QCoro::Task<std::optional<MediaTimeRange>> bestSelfieRange(MediaTimeRange, MediaTime, bool) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<double>> nonGreatMoments() override { co_return std::vector<double>{}; }
    QCoro::Task<double> focusCenter(MediaTime) override { co_return 0.5; }
    std::optional<bool> listenToCustomer() const override { return std::nullopt; }

    ClipType m_type;
    std::filesystem::path m_path;
    MediaTime m_duration;
    std::optional<Orientation> m_orientation;
    std::optional<Orientation> m_trackOrientation;
    std::map<InterestType, std::shared_ptr<InterestPoint>> m_points;
};

} // namespace vlm::test
