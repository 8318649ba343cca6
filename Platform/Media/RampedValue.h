// A value set from moments on or ramped linearly over ranges of the output timeline, as layer opacities,
// layer transforms and track volumes are: before the first setting it has its initial value, inside a ramp it
// is interpolated, after a ramp it holds the ramp's end until the next setting. Plain value.
#pragma once

#include "Platform/Media/MediaTime.h"

#include <algorithm>
#include <vector>

namespace vlm {

inline float interpolate(float from, float to, double u) { return static_cast<float>(from + (to - from) * u); }

template <class V>
class RampedValue {
public:
    explicit RampedValue(V initial) : m_initial(initial) {}

    void set(const V& value, const MediaTime& at) { insert({value, value, MediaTimeRange::make(at, MediaTime::zero())}); }
    void ramp(const V& from, const V& to, const MediaTimeRange& range) { insert({from, to, range}); }

    V at(const MediaTime& t) const {
        const Ramp* current = nullptr;
        for (const auto& ramp : m_ramps) {
            if (t < ramp.range.start)
                break;
            current = &ramp;
        }
        if (!current)
            return m_initial;
        if (!(MediaTime::zero() < current->range.duration) || !(t < current->range.end()))
            return current->to;
        const double u = (t - current->range.start).toSeconds() / current->range.duration.toSeconds();
        return interpolate(current->from, current->to, u);
    }

    bool isEmpty() const { return m_ramps.empty(); }

private:
    struct Ramp {
        V from;
        V to;
        MediaTimeRange range; // zero duration for a held value
    };

    void insert(Ramp ramp) {
        auto it = std::upper_bound(m_ramps.begin(), m_ramps.end(), ramp.range.start,
                                   [](const MediaTime& t, const Ramp& r) { return t < r.range.start; });
        m_ramps.insert(it, std::move(ramp));
    }

    V m_initial;
    std::vector<Ramp> m_ramps; // in start order
};

} // namespace vlm
