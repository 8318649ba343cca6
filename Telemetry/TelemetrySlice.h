// The uniform telemetry series of a clip, whatever camera made it: accelerometer samples reduced to buckets of
// 1/20 s (the slice rate of the whole system), and the camera's orientation samples.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vlm {

inline constexpr double kTelemetrySliceRate = 20.0;

// What a parser's accelerometer sample offers: a time in seconds and the three axes in m/s².
template <class S>
concept AccelerometerSample = requires(const S& s) {
    { s.time } -> std::convertible_to<double>;
    { s.x } -> std::convertible_to<double>;
    { s.y } -> std::convertible_to<double>;
    { s.z } -> std::convertible_to<double>;
};

struct TelemetrySlice {
    double time = 0;
    double meanMagnitude = 0;
    double minMagnitude = 0;
    double maxMagnitude = 0;
    double meanX = 0;
    double meanY = 0;
    double meanZ = 0;
    bool operator==(const TelemetrySlice&) const = default;

    // Header line then one "%.3f,%.5f,..." line per slice, always with a point as decimal separator.
    static std::string csv(const std::vector<TelemetrySlice>& slices);
};

struct QuaternionSample {
    double time = 0;
    double a = 0; // w
    double b = 0; // x
    double c = 0; // y
    double d = 0; // z
    bool operator==(const QuaternionSample&) const = default;
};

// The bucket of a time at a rate; a time a hair (below 1e-9 buckets) under a boundary counts to the next.
int64_t bucketIndex(double time, double rate);

// One slice per run of consecutive samples in the same bucket, in the order given (nothing is sorted).
template <AccelerometerSample S>
std::vector<TelemetrySlice> makeSlices(const std::vector<S>& samples, double sliceRate) {
    std::vector<TelemetrySlice> slices;
    if (!(sliceRate > 0) || samples.empty())
        return slices;
    size_t i = 0;
    while (i < samples.size()) {
        const int64_t bucket = bucketIndex(double(samples[i].time), sliceRate);
        double sumMag = 0, sumX = 0, sumY = 0, sumZ = 0;
        double minMag = std::numeric_limits<double>::infinity();
        double maxMag = -std::numeric_limits<double>::infinity();
        size_t k = 0;
        for (; i < samples.size() && bucketIndex(double(samples[i].time), sliceRate) == bucket; ++i, ++k) {
            const double x = samples[i].x, y = samples[i].y, z = samples[i].z;
            const double m = std::sqrt(x * x + y * y + z * z);
            sumMag += m;
            if (m < minMag)
                minMag = m;
            if (m > maxMag)
                maxMag = m;
            sumX += x;
            sumY += y;
            sumZ += z;
        }
        const double n = double(k);
        slices.push_back({double(bucket) / sliceRate, sumMag / n, minMag, maxMag, sumX / n, sumY / n, sumZ / n});
    }
    return slices;
}

} // namespace vlm
