// The Accelerometer Levels window's model: the smoothed acceleration of one clip file with the exit and
// opening the threshold rules found (and the zones they worked from) beside the exit/opening model's answer,
// and a playhead that follows the clip editor's player it was given (held weakly). Loads once; the telemetry is
// read on the analyser's own queue. Main thread.
#pragma once

#include "ExitOpening/ExitOpeningDetector.h"
#include "Telemetry/TelemetryHeuristics.h"
#include "Velmora/Features/Editor/EditPlayer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

namespace accelerometerLevels {

inline constexpr double exitThreshold = 8.5;
inline constexpr double exitMinimumSeconds = 4;
inline constexpr double openingThreshold = 14;
inline constexpr double openingMinimumSeconds = 3;
inline constexpr double openingFallbackSeconds = 2;

// A time, difference or confidence as the window writes it: single precision, at most two fraction digits.
QString number(double value);
// "Exit: 12.5s", "Exit: not detected - no candidate zones", "Exit: not detected", "Exit: not detected - 2
// candidate zones (needs exactly 1)".
QString heuristicSummary(const QString& label, std::optional<double> moment, std::size_t zoneCount);
// "Exit: none", "Exit: 12.5s (conf 0.9) - threshold found none", "Exit: 12.75s (conf 0.9) +0.25s vs threshold".
QString modelSummary(const QString& label, const std::optional<ExitOpeningDetector::Point>& point,
                     std::optional<double> moment);
// The y axis' upper end: the largest magnitude times 1.1, never below 20.
double yAxisTop(const std::vector<MagnitudeSample>& smoothed);

} // namespace accelerometerLevels

class AccelerometerLevelsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loaded)
    Q_PROPERTY(QString cameraDescription READ cameraDescription NOTIFY loaded)
    Q_PROPERTY(QVariantList smoothedPoints READ smoothedPoints NOTIFY loaded)
    Q_PROPERTY(bool hasData READ hasData NOTIFY loaded)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY loaded)
    Q_PROPERTY(double yTop READ yTop NOTIFY loaded)
    Q_PROPERTY(QVariantList bands READ bands NOTIFY loaded)
    Q_PROPERTY(QVariantList marks READ marks NOTIFY loaded)
    Q_PROPERTY(QString exitSummary READ exitSummary NOTIFY loaded)
    Q_PROPERTY(QString openingSummary READ openingSummary NOTIFY loaded)
    Q_PROPERTY(QString exitModelSummary READ exitModelSummary NOTIFY loaded)
    Q_PROPERTY(QString openingModelSummary READ openingModelSummary NOTIFY loaded)
    Q_PROPERTY(QString modelProblem READ modelProblem NOTIFY loaded)
    Q_PROPERTY(double playheadSeconds READ playheadSeconds WRITE setPlayheadSeconds NOTIFY playheadSecondsChanged)

public:
    explicit AccelerometerLevelsVM(std::filesystem::path path, SignalEditPlayer* player = nullptr,
                                   QObject* parent = nullptr);
    ~AccelerometerLevelsVM() override;

    const std::vector<MagnitudeSample>& smoothed() const { return m_smoothed; }
    const std::optional<double>& exit() const { return m_exit; }
    const std::optional<double>& opening() const { return m_opening; }
    const std::optional<ExitOpeningDetector::Point>& modelExit() const { return m_modelExit; }
    const std::optional<ExitOpeningDetector::Point>& modelOpening() const { return m_modelOpening; }
    const std::vector<TelemetryZone>& exitZones() const { return m_exitZones; }
    const std::vector<TelemetryZone>& openingZones() const { return m_openingZones; }
    bool isLoading() const { return m_isLoading; }
    QString cameraDescription() const { return m_cameraDescription; }
    QString modelProblem() const { return m_modelProblem.value_or(QString()); }
    const std::optional<QString>& modelProblemText() const { return m_modelProblem; }
    double playheadSeconds() const { return m_playheadSeconds; }
    // The player's time; an equal time notifies nobody.
    void setPlayheadSeconds(double seconds);
    // The playhead takes the player's time now and each time it reports one; none, or a player already gone,
    // leaves the playhead where it is.
    void followPlayer(SignalEditPlayer* player);
    bool followsPlayer() const { return !m_player.isNull(); }

    // Reads the telemetry, the rules' moments and zones, and the model's answer; ends with isLoading false.
    QCoro::Task<void> load();
    Q_INVOKABLE void start();

    bool hasData() const { return !m_smoothed.empty(); }
    QVariantList smoothedPoints() const;
    double durationSeconds() const;
    double yTop() const { return accelerometerLevels::yAxisTop(m_smoothed); }
    // Shaded zones {x0, x1, color} and vertical rules {x, color, dash, width, label, below}.
    QVariantList bands() const;
    QVariantList marks() const;
    QString exitSummary() const;
    QString openingSummary() const;
    QString exitModelSummary() const;
    QString openingModelSummary() const;

signals:
    void loaded();
    void playheadSecondsChanged();

private:
    std::filesystem::path m_path;
    std::vector<MagnitudeSample> m_smoothed;
    std::optional<double> m_exit;
    std::optional<double> m_opening;
    std::optional<ExitOpeningDetector::Point> m_modelExit;
    std::optional<ExitOpeningDetector::Point> m_modelOpening;
    std::optional<QString> m_modelProblem;
    std::vector<TelemetryZone> m_exitZones;
    std::vector<TelemetryZone> m_openingZones;
    QString m_cameraDescription;
    bool m_isLoading = true;
    double m_playheadSeconds = 0;
    QPointer<SignalEditPlayer> m_player;
    QMetaObject::Connection m_playerTime;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
