/*
 * Measures a file's audio in fixed time buckets and serves the peak and RMS curves to a chart in
 * dBFS. load() runs analyze() on a worker queue, then publishes either the samples or an error
 * text. Samples stay linear in the model and become decibels only when the chart points are built.
 */
#include "Velmora/Features/Diagnostics/SoundLevels.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/SerialQueue.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vlm {

namespace audioLevels {

AudioLevelSample level(const AudioBuffer& buffer, std::int64_t first, std::int64_t frames, double seconds) {
    double squares = 0;
    float peak = 0;
    for (const auto& channel : buffer.channels) {
        // Frames past a channel's end are skipped here but still count in the divisor below, so
        // they weigh as silence.
        const auto end = std::min<std::int64_t>(first + frames, std::int64_t(channel.size()));
        for (auto i = first; i < end; ++i) {
            const float v = channel[std::size_t(i)];
            squares += double(v) * double(v);
            peak = std::max(peak, std::fabs(v));
        }
    }
    // One divisor pools all channels: with 100 frames of constant 1 on one channel and silence on
    // a second, 100 / 200 gives an RMS of about 0.707 beside a peak of 1.
    const double count = double(buffer.channelCount()) * double(frames);
    const float rms = count < 1 ? 0.0f : float(std::sqrt(squares / count));
    return {seconds, peak, rms};
}

float dbfs(float linear) {
    // The negated test also sends NaN to the floor, which the clamp would let through.
    if (!(linear > 0))
        return floorDb;
    // 0.5 gives about -6.02 dB; 0.0001 would be -80 and is held at -60.
    return std::clamp(20.0f * std::log10(linear), floorDb, ceilingDb);
}

std::int64_t bucketFrames(double seconds, int sampleRate) {
    // Fractions are cut off: 0.05 s at 22050 Hz gives 1102 frames. The minimum of 1 keeps
    // analyze() from asking for an empty read, which it would take as the end.
    return std::max<std::int64_t>(1, std::int64_t(seconds * sampleRate));
}

std::vector<AudioLevelSample> analyze(const std::filesystem::path& path, double seconds) {
    AudioSampleReader reader(path);
    const int rate = reader.sampleRate();
    const auto bucket = bucketFrames(seconds, rate);
    std::vector<AudioLevelSample> samples;
    std::int64_t position = 0;
    for (;;) {
        const auto buffer = reader.read(bucket);
        const auto n = buffer.frameCount();
        if (n == 0)
            break;
        // The reader hands out whole buckets except at the end; a short block is still one bucket.
        samples.push_back(level(buffer, 0, n, double(position) / rate));
        // Start times come from a frame count, so rounding errors don't add up: at 48000 Hz the
        // fourth bucket starts at 7200 / 48000 = 0.15 s.
        position += n;
    }
    return samples;
}

} // namespace audioLevels

SoundLevelsVM::SoundLevelsVM(std::filesystem::path path, QObject* parent)
    : QObject(parent), m_path(std::move(path)) {}

void SoundLevelsVM::setSamples(std::vector<AudioLevelSample> samples) {
    if (samples == m_samples)
        return;
    m_samples = std::move(samples);
    emit samplesChanged();
}

void SoundLevelsVM::setPlayheadSeconds(double seconds) {
    if (seconds == m_playheadSeconds)
        return;
    m_playheadSeconds = seconds;
    emit playheadSecondsChanged();
}

void SoundLevelsVM::setLoading(bool loading) {
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void SoundLevelsVM::setLoadError(std::optional<QString> error) {
    if (error == m_loadError)
        return;
    m_loadError = std::move(error);
    emit loadErrorChanged();
}

QCoro::Task<void> SoundLevelsVM::load() {
    QPointer<SoundLevelsVM> self(this);
    setLoading(true);
    setLoadError(std::nullopt);
    // The analysis runs to its end even when the window closes; its result is then dropped.
    auto queue = std::make_shared<SerialQueue>("sound levels");
    std::optional<std::vector<AudioLevelSample>> samples;
    std::optional<std::string> failure;
    try {
        // The path is captured by value so that the worker never reaches into the model, which may
        // be destroyed meanwhile.
        auto reading = queue->run([path = m_path] { return audioLevels::analyze(path, audioLevels::bucketSeconds); });
        samples = co_await std::move(reading);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // No member may be touched after the suspension until this check has passed.
    if (!self)
        co_return;
    if (samples) {
        setSamples(std::move(*samples));
    } else {
        VLM_LOGE("Sound levels analyze failed: " + *failure);
        setLoadError(QString::fromStdString(*failure));
    }
    // Comes last, so whoever reacts to isLoadingChanged finds the samples or the error in place.
    setLoading(false);
}

void SoundLevelsVM::start() {
    [](QPointer<SoundLevelsVM> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto loading = self->load();
        co_await std::move(loading);
    }(this);
}

namespace {

template <typename F>
QVariantList points(const std::vector<AudioLevelSample>& samples, F value) {
    QVariantList list;
    list.reserve(qsizetype(samples.size()));
    for (const auto& s : samples)
        list.push_back(QVariantMap{{"x", s.seconds}, {"y", double(audioLevels::dbfs(value(s)))}});
    return list;
}

} // namespace

QVariantList SoundLevelsVM::peakLevels() const {
    return points(m_samples, [](const AudioLevelSample& s) { return s.peak; });
}

QVariantList SoundLevelsVM::rmsLevels() const {
    return points(m_samples, [](const AudioLevelSample& s) { return s.rms; });
}

double SoundLevelsVM::durationSeconds() const {
    // The last bucket counts at full length even when its block was short: a start of 1.2 s gives
    // 1.25 s.
    return m_samples.empty() ? 0 : m_samples.back().seconds + audioLevels::bucketSeconds;
}

} // namespace vlm
