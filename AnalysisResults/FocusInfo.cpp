/*
 * Turns scattered focus positions into an evenly spaced grid and reads a position back at a given
 * time. The grid is filled along straight lines between neighbouring points, then averaged over a
 * short window, and a lookup blends the two entries around the asked time. An entry's index times
 * gridStep is its time in seconds.
 */
#include "AnalysisResults/FocusInfo.h"

#include <algorithm>

namespace vlm {

FocusInterpolator::FocusInterpolator(const std::vector<std::pair<double, double>>& points, bool isSkydiving)
    : m_isSkydiving(isSkydiving) {
    const double last = points.empty() ? 0.0 : points.back().first;
    const auto lastIndex = static_cast<std::size_t>(last / FocusInfo::gridStep);
    // Prefilled with the first position, which the entries before the first point keep; with no
    // points the grid is a single 0.5, the middle of the frame.
    m_points.assign(lastIndex + 1, points.empty() ? 0.5 : points.front().second);
    if (points.size() < 2)
        return;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto [t0, x0] = points[k];
        const auto [t1, x1] = points[k + 1];
        const auto i0 = static_cast<std::size_t>(t0 / FocusInfo::gridStep);
        const auto i1 = static_cast<std::size_t>(t1 / FocusInfo::gridStep);
        for (std::size_t j = i0; j <= i1 && j < m_points.size(); ++j)
            m_points[j] = x0 + (double(j) * FocusInfo::gridStep - t0) / (t1 - t0) * (x1 - x0);
    }
    for (std::size_t j = lastIndex; j < m_points.size(); ++j)
        m_points[j] = points.back().second;
}

FocusInfo::FocusInfo(bool isSkydiving, const std::vector<double>& grid) : m_isSkydiving(isSkydiving) {
    const std::size_t n = grid.size();
    if (n <= smoothingWindow) {
        m_points = grid;
        return;
    }
    m_points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Near either end the window is cut and the sum divided by what is left: entry 0 averages
        // three values, entry 1 four.
        const std::size_t from = i >= 2 ? i - 2 : 0;
        const std::size_t to = std::min(i + 2, n - 1);
        double sum = 0;
        for (std::size_t j = from; j <= to; ++j)
            sum += grid[j];
        m_points[i] = sum / double(to - from + 1);
    }
}

double FocusInfo::focusCenter(const MediaTime& time) const {
    const std::size_t n = m_points.size();
    if (n == 0)
        return 0.5;
    // Times before the start read as 0, since a negative value must not be converted to an index.
    const double s = std::max(0.0, time.toSeconds());
    const auto c = static_cast<std::size_t>(s / gridStep);
    if (c + 1 < n) {
        const double t0 = double(c) * gridStep;
        const double t1 = double(c + 1) * gridStep;
        return m_points[c] + (m_points[c + 1] - m_points[c]) * (s - t0) / (t1 - t0);
    }
    return m_points.back();
}

nlohmann::json FocusInfo::toJson() const {
    return {{"isSkydiving", m_isSkydiving}, {"precomputedFocusPoints", m_points}};
}

FocusInfo FocusInfo::fromJson(const nlohmann::json& json) {
    // Raw stores the points as written; the public constructor would smooth them a second time.
    return FocusInfo(Raw{}, json.at("isSkydiving").get<bool>(), json.at("precomputedFocusPoints").get<std::vector<double>>());
}

} // namespace vlm
