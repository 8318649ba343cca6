/*
 * Runs a neural network over telemetry slices and turns its scores into an exit and an opening
 * time. predict() checks the input, feeds it window by window, averages the scores where windows
 * overlap and passes the two series to decode(), which picks the peaks and refines them. Problems
 * are thrown as Fail or as the loader's own exception; load() turns these into a log line and a
 * null pointer, which shared() then keeps for the whole run.
 */
#include "ExitOpening/ExitOpeningDetector.h"

#include "Platform/Log/Log.h"
#include "Telemetry/TelemetryAnalyser.h"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>

namespace vlm {

// mutable because setInput and forward change the network while predict() is const. Calls on one
// detector share this state and must not overlap.
struct ExitOpeningDetector::Net {
    mutable cv::dnn::Net net;
};

ExitOpeningDetector::Fail::Fail(Case kind, std::string text, long sample, std::string channel, long expected, long got)
    : std::runtime_error(std::move(text)), m_kind(kind), m_sample(sample), m_channel(std::move(channel)),
      m_expected(expected), m_got(got) {}

std::unique_ptr<ExitOpeningDetector> ExitOpeningDetector::inFolder(const std::filesystem::path& folder) {
    const auto file = folder / (std::string(modelName) + ".onnx");
    std::error_code error;
    // The error_code overload does not throw, so a folder that cannot be examined is also reported
    // as modelMissing.
    if (!std::filesystem::is_regular_file(file, error))
        throw Fail(Fail::modelMissing, std::string(modelName) + ".onnx not in " + folder.string());
    return std::make_unique<ExitOpeningDetector>(file);
}

ExitOpeningDetector::ExitOpeningDetector(const std::filesystem::path& modelFile) : m_net(std::make_unique<Net>()) {
    m_net->net = cv::dnn::readNetFromONNX(modelFile.string());
    m_net->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m_net->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

// Defined here because unique_ptr needs the complete Net type to destroy it.
ExitOpeningDetector::~ExitOpeningDetector() = default;

// Steps by half a window, then adds one window flush with the end if slices remain. For 5000
// slices the loop gives 0, 1024 and 2048; the last ends at 4096, so 2952 is added. From
// windowLength slices on, 0 is always pushed, so back() is valid.
std::vector<int> ExitOpeningDetector::windowStarts(int n) {
    if (n < windowLength)
        return {0};
    std::vector<int> starts;
    for (int s = 0; s + windowLength <= n; s += windowLength / 2)
        starts.push_back(s);
    if (starts.back() + windowLength < n)
        starts.push_back(n - windowLength);
    return starts;
}

namespace {

// The peak's position moved by the parabola through it and its neighbours, at most half a slice.
double refined(const std::vector<float>& y, std::size_t p) {
    if (p == 0 || p + 1 >= y.size())
        return double(p);
    const double d = double(y[p - 1]) - 2.0 * double(y[p]) + double(y[p + 1]);
    // Equal or collinear scores make d zero and give no vertex to move to. Scores 2, 6, 4 give d =
    // -6 and an offset of 1/6 towards the larger neighbour.
    if (std::abs(d) <= 1e-9)
        return double(p);
    // An opening search can start on a slope, where the vertex lies far off: 10, 5, 1 gives 4.5,
    // held to 0.5.
    const double offset = std::clamp(0.5 * (double(y[p - 1]) - double(y[p + 1])) / d, -0.5, 0.5);
    return double(p) + offset;
}

// The strict comparison keeps the earliest of equal scores, so a flat series yields from itself.
std::size_t argmax(const std::vector<float>& y, std::size_t from) {
    std::size_t best = from;
    for (std::size_t i = from + 1; i < y.size(); ++i)
        if (y[i] > y[best])
            best = i;
    return best;
}

} // namespace

ExitOpeningDetector::Prediction ExitOpeningDetector::decode(const std::vector<float>& exitScores,
                                                            const std::vector<float>& openingScores) {
    const std::size_t n = exitScores.size();
    const std::size_t e = argmax(exitScores, 0);
    // An exit at slice 10 starts the search at 70. With the exit at 99 of 100 slices no room is
    // left, so the whole series is searched and the opening may precede the exit.
    const std::size_t o = argmax(openingScores, e + minimumOpeningGap < n ? e + minimumOpeningGap : 0);
    // Dividing by 20 slices per second gives seconds; the confidence is the averaged score at the
    // whole slice, not at the refined position.
    return {{refined(exitScores, e) / 20.0, double(exitScores[e])}, {refined(openingScores, o) / 20.0, double(openingScores[o])}};
}

ExitOpeningDetector::Prediction ExitOpeningDetector::predict(const std::vector<TelemetrySlice>& slices) const {
    const int n = int(slices.size());
    if (n == 0)
        throw Fail(Fail::traceTooShort, "traceTooShort(0)");
    static const char* channels[6] = {"meanMagnitude", "minMagnitude", "maxMagnitude", "meanX", "meanY", "meanZ"};
    const auto values = [](const TelemetrySlice& s) {
        return std::array<double, 6>{s.meanMagnitude, s.minMagnitude, s.maxMagnitude, s.meanX, s.meanY, s.meanZ};
    };
    // Checked before any inference, since a single NaN could spread through a window's scores. The
    // first bad sample is the one reported.
    for (int i = 0; i < n; ++i) {
        const auto v = values(slices[std::size_t(i)]);
        for (int c = 0; c < 6; ++c)
            if (!std::isfinite(v[std::size_t(c)]))
                throw Fail(Fail::corruptTelemetry,
                           "corruptTelemetry(sample: " + std::to_string(i) + ", channel: " + channels[c] + ")", i, channels[c]);
    }
    std::vector<float> exitScores(std::size_t(n), 0.f), openingScores(std::size_t(n), 0.f);
    std::vector<int> counts(std::size_t(n), 0);
    const int shape[4] = {1, 6, 1, windowLength};
    cv::Mat input(4, shape, CV_32F);
    float* in = input.ptr<float>();
    for (const int s : windowStarts(n)) {
        const int valid = std::min(n - s, int(windowLength));
        for (int i = 0; i < windowLength; ++i) {
            // A series shorter than the window is padded by repeating its last slice: with 30
            // slices, positions 30 to 2047 all copy slice 29. Scores for the padding are dropped
            // below.
            const auto v = values(slices[std::size_t(s + std::min(i, valid - 1))]);
            for (int c = 0; c < 6; ++c)
                in[c * windowLength + i] = float(v[std::size_t(c)]);
        }
        m_net->net.setInput(input, "telemetry");
        cv::Mat output = m_net->net.forward("scores");
        if (output.empty() || output.depth() != CV_32F)
            throw Fail(Fail::badOutput, "badOutput");
        // Must precede the reads below, which reach into the second half: exit scores come first,
        // opening scores from windowLength on.
        if (output.total() != std::size_t(outputLength))
            throw Fail(Fail::unexpectedOutputSize,
                       "unexpectedOutputSize(expected: 4096, got: " + std::to_string(output.total()) + ")", 0, {},
                       outputLength, long(output.total()));
        const float* out = output.ptr<float>();
        for (int i = 0; i < valid; ++i) {
            exitScores[std::size_t(s + i)] += out[i];
            openingScores[std::size_t(s + i)] += out[windowLength + i];
            counts[std::size_t(s + i)] += 1;
        }
    }
    // With 3000 slices the windows start at 0 and 952, so slices 952 to 2047 are summed twice and
    // halved here.
    for (std::size_t p = 0; p < std::size_t(n); ++p) {
        exitScores[p] /= float(std::max(counts[p], 1));
        openingScores[p] /= float(std::max(counts[p], 1));
    }
    const auto prediction = decode(exitScores, openingScores);
    if (!std::isfinite(prediction.exit.seconds) || !std::isfinite(prediction.opening.seconds))
        throw Fail(Fail::badOutput, "badOutput");
    return prediction;
}

std::filesystem::path ExitOpeningModel::modelFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return executable.parent_path().parent_path() / "share" / "velmora" / "application";
}

std::unique_ptr<ExitOpeningDetector> ExitOpeningModel::load(const std::filesystem::path& folder) {
    try {
        auto detector = ExitOpeningDetector::inFolder(folder);
        VLM_LOGI("ExitOpening: model loaded");
        return detector;
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("ExitOpening: model unavailable, falling back to thresholds: ") + e.what());
    }
    return nullptr;
}

const ExitOpeningDetector* ExitOpeningModel::shared() {
    // Initialised once, even with concurrent first calls. The static keeps ownership, so callers
    // must not delete the pointer.
    static const std::unique_ptr<ExitOpeningDetector> detector = load(modelFolder());
    return detector.get();
}

// Both parameters are references, which a coroutine does not copy, so analyser and detector must
// outlive the task.
QCoro::Task<ExitOpeningDetector::Prediction> predictExitOpening(TelemetryAnalyser& analyser,
                                                                const ExitOpeningDetector& detector) {
    auto load = analyser.slices();
    const auto slices = co_await std::move(load);
    co_return detector.predict(slices);
}

} // namespace vlm
