/*
 * Maps the output of three different parsers onto one record and answers the questions from it.
 * Each question is a lambda run on the serial queue; it goes through data(), which reads the file
 * once and keeps the record in m_data. Since that member is touched only on the queue, it needs no
 * lock. Only the record is kept: the heuristics and the rotation analysis are computed anew at
 * each call.
 */
#include "Telemetry/TelemetryAnalyser.h"

#include "DJIParser/DjiResult.h"
#include "GoProParser/GpResult.h"
#include "Insta360Parser/Insta360Result.h"
#include "Telemetry/RotationAnalyser.h"
#include "Telemetry/TelemetryHeuristics.h"
#include "TYHelpers/ShownText.h"

namespace vlm {

namespace {

// Counts the samples as the camera recorded them, before they are condensed to the fixed slice
// rate.
template <class S>
void fillAccl(TelemetryAnalyser::TelemetryData& data, const std::vector<S>& accl) {
    data.nativeSampleCount = int64_t(accl.size());
    data.slices = makeSlices(accl, kTelemetrySliceRate);
}

// The parsers have sample types of their own; the template needs only the fields time, a, b, c and
// d.
template <class S>
std::vector<QuaternionSample> copyQuaternions(const std::vector<S>& samples) {
    std::vector<QuaternionSample> out;
    out.reserve(samples.size());
    for (const auto& s : samples)
        out.push_back({s.time, s.a, s.b, s.c, s.d});
    return out;
}

// The samples of a stream the file may lack, read where they are (value_or would copy them all).
template <class S>
const std::vector<S>& samplesOrNone(const std::optional<std::vector<S>>& samples) {
    // Static, so that the returned reference stays valid after the call. When samples has a value,
    // the reference points into the caller's object instead.
    static const std::vector<S> none;
    return samples ? *samples : none;
}

// The model a camera wrote into its own telemetry is shown and sent with the training data.
std::string shownModel(const std::string& deviceName) { return text::shownText(deviceName, "Telemetry: device name"); }

} // namespace

TelemetryAnalyser::TelemetryAnalyser(std::filesystem::path url)
    : m_url(std::move(url)), m_queue("TelemetryAnalyser") {}

// A record without a camera means that no parser delivered output. A recognised file may still
// lack motion samples: then camera is set and slices is empty.
TelemetryAnalyser::TelemetryData TelemetryAnalyser::readFile(const std::filesystem::path& url) {
    TelemetryData data;
    std::error_code ec;
    // The error_code overload reports a missing or inaccessible path without throwing.
    if (!std::filesystem::is_regular_file(url, ec) || ec)
        return data;
    // Declared in the if, the result lives to the end of the block, which the references taken
    // from it below rely on.
    if (const GpResult gp = parseGoProFile(url); gp.output) {
        const auto& o = *gp.output;
        data.camera = CameraDetails{CameraBrand::goPro, shownModel(o.deviceName)};
        data.duration = o.duration;
        fillAccl(data, samplesOrNone(o.accl));
        data.quaternions = copyQuaternions(samplesOrNone(o.cori));
        return data;
    }
    if (const DjiResult dji = parseDjiFile(url); dji.output) {
        const auto& o = *dji.output;
        data.camera = CameraDetails{CameraBrand::dji, shownModel(o.deviceName)};
        data.duration = o.duration;
        fillAccl(data, o.accl);
        data.quaternions = copyQuaternions(o.cori);
        return data;
    }
    // This branch fills no quaternions, so pitchRotation() has no answer for such a clip.
    if (const Insta360Result insta = parseInsta360File(url); insta.output) {
        const auto& o = *insta.output;
        data.camera = CameraDetails{CameraBrand::insta360, shownModel(o.deviceName)};
        data.duration = o.duration;
        fillAccl(data, o.accl);
        return data;
    }
    return data;
}

// An empty record is kept as well, so a file that could not be read is not tried again by this
// analyser.
const TelemetryAnalyser::TelemetryData& TelemetryAnalyser::data() {
    if (!m_data)
        m_data = readFile(m_url);
    return *m_data;
}

// The lambda returns by value, so the copy is made on the queue and the caller never holds a
// reference to m_data.
TelemetryAnalyser::TelemetryData TelemetryAnalyser::loadedData() {
    return m_queue.sync([this] { return data(); });
}

// Bypasses m_data in both directions: it neither uses the kept record nor refreshes it.
QCoro::Task<TelemetryAnalyser::TelemetryData> TelemetryAnalyser::analyse() {
    return m_queue.run([this] { return readFile(m_url); });
}

QCoro::Task<std::optional<CameraDetails>> TelemetryAnalyser::camera() {
    return m_queue.run([this] { return data().camera; });
}

// Judged by slices, not by camera: a recognised clip without acceleration answers false.
QCoro::Task<bool> TelemetryAnalyser::hasTelemetry() {
    return m_queue.run([this] { return !data().slices.empty(); });
}

QCoro::Task<std::vector<TelemetrySlice>> TelemetryAnalyser::slices() {
    return m_queue.run([this] { return data().slices; });
}

QCoro::Task<int64_t> TelemetryAnalyser::nativeSampleCount() {
    return m_queue.run([this] { return data().nativeSampleCount; });
}

QCoro::Task<std::vector<QuaternionSample>> TelemetryAnalyser::quaternions() {
    return m_queue.run([this] { return data().quaternions; });
}

QCoro::Task<std::optional<double>> TelemetryAnalyser::exit() {
    return m_queue.run([this] { return heuristicExit(data().slices); });
}

QCoro::Task<std::optional<double>> TelemetryAnalyser::opening() {
    return m_queue.run([this] { return heuristicOpening(data().slices); });
}

QCoro::Task<std::optional<double>> TelemetryAnalyser::landing() {
    return m_queue.run([this] { return heuristicLanding(data().slices); });
}

QCoro::Task<std::optional<double>> TelemetryAnalyser::canopyGForceStart() {
    return m_queue.run([this] { return heuristicCanopyGForceStart(data().slices); });
}

QCoro::Task<std::optional<double>> TelemetryAnalyser::pitchRotation(double from, double to) {
    // from and to are captured by value because the lambda can run after this function's
    // parameters are gone. The return type is spelled out since nullopt and the optional result
    // would not deduce to one type.
    return m_queue.run([this, from, to]() -> std::optional<double> {
        const auto& q = data().quaternions;
        if (q.empty())
            return std::nullopt;
        // Windows of 0.1 s make the 10 to 15 steps of the search last 1 to 1.5 s.
        return RotationAnalyser(q, 0.1).firstPitchFlip(from, to);
    });
}

} // namespace vlm
