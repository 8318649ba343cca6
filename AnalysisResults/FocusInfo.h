// The subject's horizontal position over a clip on a 0.1 s grid: the interpolator fills the grid from the
// per-frame focus positions, FocusInfo smooths it and answers the position at any time. Read-only once made.
#pragma once

#include "Platform/Media/MediaTime.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace vlm {

class FocusInterpolator {
public:
    // points: (seconds, focus x) in ascending time order.
    FocusInterpolator(const std::vector<std::pair<double, double>>& points, bool isSkydiving);
    const std::vector<double>& precomputedFocusPoints() const { return m_points; }
    bool isSkydiving() const { return m_isSkydiving; }

private:
    std::vector<double> m_points;
    bool m_isSkydiving;
};

class FocusInfo {
public:
    static constexpr double gridStep = 0.1;
    static constexpr std::size_t smoothingWindow = 5;

    // Smooths the grid (mean over 2 entries each side) unless it has at most five entries.
    FocusInfo(bool isSkydiving, const std::vector<double>& grid);

    bool isSkydiving() const { return m_isSkydiving; }
    const std::vector<double>& precomputedFocusPoints() const { return m_points; }
    double focusCenter(const MediaTime& time) const;

    nlohmann::json toJson() const;
    static FocusInfo fromJson(const nlohmann::json& json);

private:
    struct Raw {};
    FocusInfo(Raw, bool isSkydiving, std::vector<double> points) : m_isSkydiving(isSkydiving), m_points(std::move(points)) {}
    bool m_isSkydiving;
    std::vector<double> m_points;
};

} // namespace vlm
