/*
 * Reduces an orientation stream to one unit quaternion per time window, derives the turn between
 * neighbouring windows and searches those turns for a large pitch. The constructor does the first
 * two steps, so the const queries only read finished vectors. reducedByBucket is a separate
 * reduction that the class does not use: it works on a fixed grid of buckets and aligns signs.
 */
#include "Telemetry/RotationAnalyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlm {

// The order matters: computeRotations() reads the m_reduced that reduceAndNormalize() fills.
// Rejected input leaves both vectors empty.
RotationAnalyser::RotationAnalyser(const std::vector<QuaternionSample>& samples, double sampleInterval)
    : m_sampleInterval(sampleInterval) {
    reduceAndNormalize(samples);
    computeRotations();
}

// Windows are half open and each result carries the middle of its window: with interval 0.1,
// samples at 5.00 and 5.05 are averaged and stamped 5.05, while one at 5.10 opens the next window.
// A window is written when a sample at or past its end arrives, so the stream's last window yields
// no entry.
void RotationAnalyser::reduceAndNormalize(const std::vector<QuaternionSample>& samples) {
    // Written as !(x > 0) so that NaN is refused too.
    if (samples.empty() || !(m_sampleInterval > 0) || !std::isfinite(m_sampleInterval))
        return;
    // The first window starts at the first sample a time places (a time that is not finite places none).
    const auto first = std::find_if(samples.begin(), samples.end(), [](const auto& s) { return std::isfinite(s.time); });
    if (first == samples.end())
        return;
    double start = first->time;
    double end = start + m_sampleInterval;
    // Past about 2^52 intervals a window's width no longer moves its end: no later window can be told from
    // this one, so the reduction ends there.
    if (!(end > start))
        return;
    double sa = 0, sb = 0, sc = 0, sd = 0;
    size_t k = 0;
    size_t i = 0;
    while (i < samples.size()) {
        const auto& s = samples[i];
        if (!std::isfinite(s.time)) {
            ++i; // a time that places the sample nowhere
            continue;
        }
        if (s.time < end) {
            sa += s.a;
            sb += s.b;
            sc += s.c;
            sd += s.d;
            ++k;
            ++i;
            continue;
        }
        // The sample lies past the window. It is not consumed here: i stays, and the loop tests it
        // again against the following window.
        if (k >= 1) {
            const double n = double(k);
            const double ma = sa / n, mb = sb / n, mc = sc / n, md = sd / n;
            const double length = std::sqrt(ma * ma + mb * mb + mc * mc + md * md);
            m_reduced.push_back({start + m_sampleInterval / 2, ma / length, mb / length, mc / length, md / length});
        } else if (s.time - end > 1000 * m_sampleInterval) {
            // Jump over a long stretch of empty windows at once.
            const double skip = std::floor((s.time - end) / m_sampleInterval);
            // Whole intervals keep the windows in step. With interval 0.5, end 10 and a sample at
            // 1010.2, skip is floor(2000.4) = 2000; end becomes 1010 and the next window, 1010 to
            // 1010.5, holds the sample.
            end += skip * m_sampleInterval;
        }
        sa = sb = sc = sd = 0;
        k = 0;
        start = end;
        end = start + m_sampleInterval;
        if (!(end > start))
            return;
    }
}

// W, X, Y, Z is q times the conjugate of p, the turn that leads from p to q. Negating p or q flips
// all four, and the angles use only products of two, so the sign of an average does not matter
// here. n averages give n - 1 turns, each stamped with the later time.
void RotationAnalyser::computeRotations() {
    for (size_t i = 1; i < m_reduced.size(); ++i) {
        const auto& p = m_reduced[i - 1];
        const auto& q = m_reduced[i];
        const double W = p.a * q.a + p.b * q.b + p.c * q.c + p.d * q.d;
        const double X = p.a * q.b - p.b * q.a + p.c * q.d - p.d * q.c;
        const double Y = p.a * q.c - p.c * q.a + p.d * q.b - p.b * q.d;
        const double Z = p.a * q.d - p.d * q.a + p.b * q.c - p.c * q.b;
        const double roll = std::atan2(2 * (W * X + Y * Z), 1 - 2 * (X * X + Y * Y));
        const double s = 2 * (W * Y - X * Z);
        // Rounding can push s slightly beyond 1, where asin would return NaN.
        const double pitch = std::fabs(s) >= 1 ? std::copysign(std::numbers::pi / 2, s) : std::asin(s);
        const double yaw = std::atan2(2 * (W * Z + X * Y), 1 - 2 * (Y * Y + Z * Z));
        m_rotations.push_back({q.time, roll, pitch, yaw});
    }
}

// Each sum carries the time of its first entry; 12 rotations with window 10 give 3 sums.
std::vector<Rotations> RotationAnalyser::windowedSums(const std::vector<Rotations>& rotations, size_t window) {
    std::vector<Rotations> sums;
    if (window == 0 || rotations.size() < window)
        return sums;
    // Adding to i avoids an unsigned subtraction that could wrap.
    for (size_t i = 0; i + window <= rotations.size(); ++i) {
        Rotations r{rotations[i].time, 0, 0, 0};
        for (size_t j = i; j < i + window; ++j) {
            r.roll += rotations[j].roll;
            r.pitch += rotations[j].pitch;
            r.yaw += rotations[j].yaw;
        }
        sums.push_back(r);
    }
    return sums;
}

std::vector<Rotations> RotationAnalyser::windowedSums(size_t window) const { return windowedSums(m_rotations, window); }

std::optional<double> RotationAnalyser::firstPitchFlip(double from, double to) const {
    std::vector<Rotations> kept;
    for (const auto& r : m_rotations)
        if (from <= r.time && r.time <= to)
            kept.push_back(r);
    // Shorter stretches go first, so a 10-step match wins over an earlier-starting longer one. A
    // steady 0.15 rad per step reaches 1.95 in 13 steps and is found at w = 14 with 2.1. Turns in
    // opposite directions cancel.
    for (size_t w = 10; w <= 15; ++w) {
        if (kept.size() < w)
            continue;
        for (const auto& sum : windowedSums(kept, w))
            if (std::fabs(sum.pitch) > 2.0)
                return sum.time;
    }
    return std::nullopt;
}

std::vector<QuaternionSample> reducedByBucket(const std::vector<QuaternionSample>& samples, double interval) {
    std::vector<QuaternionSample> out;
    if (!(interval > 0) || samples.empty())
        return out;
    const double rate = 1.0 / interval;
    size_t i = 0;
    while (i < samples.size()) {
        const int64_t bucket = bucketIndex(samples[i].time, rate);
        const QuaternionSample& first = samples[i];
        double sa = 0, sb = 0, sc = 0, sd = 0;
        for (; i < samples.size() && bucketIndex(samples[i].time, rate) == bucket; ++i) {
            const auto& s = samples[i];
            const double dot = s.a * first.a + s.b * first.b + s.c * first.c + s.d * first.d;
            // q and -q are the same orientation. Unaligned, (1,0,0,0) and (-1,0,0,0) would sum to
            // zero; aligned they give (2,0,0,0), normalised to (1,0,0,0).
            const double sign = dot < 0 ? -1.0 : 1.0;
            sa += sign * s.a;
            sb += sign * s.b;
            sc += sign * s.c;
            sd += sign * s.d;
        }
        const double length = std::sqrt(sa * sa + sb * sb + sc * sc + sd * sd);
        // A bucket whose sum is zero or NaN has no direction and is left out.
        if (length > 0)
            out.push_back({double(bucket) * interval, sa / length, sb / length, sc / length, sd / length});
    }
    return out;
}

} // namespace vlm
