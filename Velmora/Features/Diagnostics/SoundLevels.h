// How loud a rendered movie is over time: the peak and RMS level of every 50 ms of its audio, shown in dBFS
// against reference lines, with a playhead that follows the render preview's player.
#pragma once

#include "Platform/Media/AudioSampleReader.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

struct AudioLevelSample {
    double seconds = 0; // start of the bucket
    float peak = 0;     // largest absolute sample over all channels, 1 is full scale
    float rms = 0;      // all channels pooled
    friend bool operator==(const AudioLevelSample&, const AudioLevelSample&) = default;
};

namespace audioLevels {

inline constexpr double bucketSeconds = 0.05;
inline constexpr float floorDb = -60;
inline constexpr float ceilingDb = 3;

// The level of `frames` frames of `buffer` from `first`, over every channel; 0 and 0 without channels or frames.
AudioLevelSample level(const AudioBuffer& buffer, std::int64_t first, std::int64_t frames, double seconds);
// 20 log10(x) kept to -60...3; -60 for 0 and below.
float dbfs(float linear);
// Frames in a bucket: seconds x rate, at least 1.
std::int64_t bucketFrames(double seconds, int sampleRate);
// The whole file front to back, one bucket at a time. Blocking; throws MediaError when the file has no
// readable audio or a read fails.
std::vector<AudioLevelSample> analyze(const std::filesystem::path& path, double bucketSeconds);

} // namespace audioLevels

// The Sound Levels window's model. Main thread.
class SoundLevelsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
    Q_PROPERTY(double playheadSeconds READ playheadSeconds WRITE setPlayheadSeconds NOTIFY playheadSecondsChanged)
    Q_PROPERTY(QVariantList peakLevels READ peakLevels NOTIFY samplesChanged)
    Q_PROPERTY(QVariantList rmsLevels READ rmsLevels NOTIFY samplesChanged)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY samplesChanged)

public:
    explicit SoundLevelsVM(std::filesystem::path path, QObject* parent = nullptr);

    const std::vector<AudioLevelSample>& samples() const { return m_samples; }
    void setSamples(std::vector<AudioLevelSample> samples);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    double playheadSeconds() const { return m_playheadSeconds; }
    // The player's time; an equal time notifies nobody.
    void setPlayheadSeconds(double seconds);
    const std::filesystem::path& path() const { return m_path; }

    // Reads the levels on a worker; fills samples, or loadError (logged), and ends with isLoading false.
    QCoro::Task<void> load();
    // The window's start: one load, left to run (its result is dropped when the model goes first).
    Q_INVOKABLE void start();

    // Points for the chart, in dBFS: {x: seconds, y: level}.
    QVariantList peakLevels() const;
    QVariantList rmsLevels() const;
    double durationSeconds() const;

signals:
    void samplesChanged();
    void isLoadingChanged();
    void loadErrorChanged();
    void playheadSecondsChanged();

private:
    QString loadErrorText() const { return m_loadError.value_or(QString()); }
    bool hasLoadError() const { return m_loadError.has_value(); }
    void setLoading(bool loading);
    void setLoadError(std::optional<QString> error);

    std::filesystem::path m_path;
    std::vector<AudioLevelSample> m_samples;
    bool m_isLoading = true;
    std::optional<QString> m_loadError;
    double m_playheadSeconds = 0;
};

} // namespace vlm
