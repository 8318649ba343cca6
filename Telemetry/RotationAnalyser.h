// Finds a large pitch turn of the camera in its orientation stream: averages the quaternions over windows of
// fixed width, turns each step between averages into roll, pitch and yaw, and looks for the first 10..15-step
// stretch whose summed pitch exceeds 2 radians. Made for one question and dropped; not shared between threads.
#pragma once

#include "Telemetry/TelemetrySlice.h"

#include <optional>
#include <vector>

namespace vlm {

struct Rotations {
    double time = 0;
    double roll = 0;
    double pitch = 0;
    double yaw = 0;
    bool operator==(const Rotations&) const = default;
};

class RotationAnalyser {
public:
    RotationAnalyser(const std::vector<QuaternionSample>& samples, double sampleInterval);

    std::optional<double> firstPitchFlip(double from, double to) const;
    std::vector<Rotations> windowedSums(size_t window) const;

    const std::vector<QuaternionSample>& reducedAndNormalizedSamples() const { return m_reduced; }
    const std::vector<Rotations>& rotations() const { return m_rotations; }
    double sampleInterval() const { return m_sampleInterval; }

    static std::vector<Rotations> windowedSums(const std::vector<Rotations>& rotations, size_t window);

private:
    void reduceAndNormalize(const std::vector<QuaternionSample>& samples);
    void computeRotations();

    std::vector<QuaternionSample> m_reduced;
    std::vector<Rotations> m_rotations;
    double m_sampleInterval;
};

// Averages by time bucket, bringing each sample to the sign of its bucket's first before summing.
std::vector<QuaternionSample> reducedByBucket(const std::vector<QuaternionSample>& samples, double interval);

} // namespace vlm
