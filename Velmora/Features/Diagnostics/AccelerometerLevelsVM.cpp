/*
 * Reads one clip's telemetry and turns it into the texts, chart points, bands and marks of a
 * diagnostics window. load() is a coroutine that fills the members step by step: camera and
 * smoothed magnitudes, then the threshold rules' moments and zones, then the model's prediction.
 * The getters only reshape those members, and the loaded signal tells the window to read them
 * again. Because the object can be destroyed while load() is suspended, a shared flag is tested
 * after waiting and before a member is touched. The playhead is independent of loading and follows
 * the player's position signal.
 */
#include "Velmora/Features/Diagnostics/AccelerometerLevelsVM.h"

#include "ExitOpening/ExitOpeningComparison.h"
#include "TYHelpers/Dependencies.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Velmora/Models/Clip/ExitOpeningPredictor.h"

#include <algorithm>

namespace vlm {

namespace accelerometerLevels {

// A small negative value such as -0.001 rounds to "-0", which would look like a real difference in
// the window.
QString number(double value) {
    // The same figures as the exit/opening comparison line, without a sign on zero.
    const auto text = QString::fromStdString(ExitOpeningComparison::number(value));
    return text == "-0" ? QStringLiteral("0") : text;
}

// The zone count matters only when there is no moment. Exactly one zone without a moment gets the
// plain text, because the count then doesn't explain the miss.
QString heuristicSummary(const QString& label, std::optional<double> moment, std::size_t zoneCount) {
    if (moment)
        return label + ": " + number(*moment) + "s";
    if (zoneCount == 0)
        return label + ": not detected - no candidate zones";
    if (zoneCount == 1)
        return label + ": not detected";
    return label + ": not detected - " + QString::number(zoneCount) + " candidate zones (needs exactly 1)";
}

QString modelSummary(const QString& label, const std::optional<ExitOpeningDetector::Point>& point,
                     std::optional<double> moment) {
    if (!point)
        return label + ": none";
    QString text = label + ": " + number(point->seconds) + "s (conf " + number(point->confidence) + ")";
    if (!moment)
        return text + " - threshold found none";
    // Positive when the model's moment is later than the rules'. Only the plus is added by hand,
    // as number() writes the minus itself: 12.25 against 12.5 gives "-0.25s vs threshold".
    const double d = point->seconds - *moment;
    return text + " " + (d >= 0 ? "+" : "") + number(d) + "s vs threshold";
}

// A peak of 25 gives 27.5. A peak of 15 gives 16.5, which is raised to 20, as is an empty list.
double yAxisTop(const std::vector<MagnitudeSample>& smoothed) {
    double largest = 0;
    for (const auto& s : smoothed)
        largest = std::max(largest, s.magnitude);
    return std::max(20.0, largest * 1.1);
}

} // namespace accelerometerLevels

namespace al = accelerometerLevels;

// Doesn't start loading; that takes load() or start(). A null player is fine and leaves the
// playhead at 0.
AccelerometerLevelsVM::AccelerometerLevelsVM(std::filesystem::path path, SignalEditPlayer* player, QObject* parent)
    : QObject(parent), m_path(std::move(path)) {
    followPlayer(player);
}

// A suspended load() holds its own reference to this flag, so it can still read it after the
// object is gone and stop.
AccelerometerLevelsVM::~AccelerometerLevelsVM() { *m_alive = false; }

void AccelerometerLevelsVM::setPlayheadSeconds(double seconds) {
    if (m_playheadSeconds == seconds)
        return;
    m_playheadSeconds = seconds;
    emit playheadSecondsChanged();
}

void AccelerometerLevelsVM::followPlayer(SignalEditPlayer* player) {
    // The old connection has to go first, or the previous player would keep moving the playhead.
    // On the first call there is none and this does nothing.
    disconnect(m_playerTime);
    m_player = player;
    if (!player)
        return;
    m_playerTime = connect(player, &SignalEditPlayer::positionSecondsChanged, this,
                           &AccelerometerLevelsVM::setPlayheadSeconds);
    // The signal reports only later changes, so the present position is fetched once here.
    setPlayheadSeconds(player->positionSeconds());
}

QCoro::Task<void> AccelerometerLevelsVM::load() {
    // Copied into the coroutine's frame, because m_alive itself dies with the object.
    const auto alive = m_alive;
    // The flag starts out true, so a first load announces nothing here; a repeated one tells the
    // window that it is loading again.
    if (!m_isLoading) {
        m_isLoading = true;
        emit loaded();
    }
    // Owned by the coroutine's frame, so the queries below can go on even if the view model is
    // destroyed meanwhile. Up to the first test of the flag only locals are used.
    auto analyser = std::make_shared<TelemetryAnalyser>(m_path);
    auto cameraQuery = analyser->camera();
    const auto camera = co_await std::move(cameraQuery);
    auto slicesQuery = analyser->slices();
    const auto slices = co_await std::move(slicesQuery);
    auto telemetryQuery = analyser->hasTelemetry();
    const bool hasTelemetry = co_await std::move(telemetryQuery);
    if (!*alive)
        co_return;
    m_cameraDescription = !camera ? QStringLiteral("Unrecognised camera (no telemetry)")
                          : !hasTelemetry ? QString::fromStdString(camera->model) + " (no telemetry)"
                                          : QString::fromStdString(camera->model);
    // Stored before the next wait, as both zone searches and the chart work from it.
    m_smoothed = smoothedMagnitudes(slices, 2, 20);
    auto exitQuery = analyser->exit();
    const auto exit = co_await std::move(exitQuery);
    auto openingQuery = analyser->opening();
    const auto opening = co_await std::move(openingQuery);
    if (!*alive)
        co_return;
    // Both moments are stored together after the second test of the flag, since the object may
    // have gone during the two waits above.
    m_exit = exit;
    m_opening = opening;
    m_exitZones = candidateZones(m_smoothed, false, al::exitThreshold, al::exitMinimumSeconds);
    m_openingZones = candidateZones(m_smoothed, true, al::openingThreshold, al::openingMinimumSeconds);
    // The shorter minimum of 2 s is tried only when 3 s gave no zone. openingSummary() counts the
    // zones of whichever pass filled the list.
    if (m_openingZones.empty())
        m_openingZones = candidateZones(m_smoothed, true, al::openingThreshold, al::openingFallbackSeconds);

    if (auto predictor = Dependencies::get<ExitOpeningModelKey>()()) {
        std::optional<ExitOpeningDetector::Prediction> prediction;
        // The error is held in a local because the object may be gone when the prediction fails;
        // the members are written only after the flag is tested again.
        std::optional<QString> problem;
        try {
            auto predicting = predictor->predict(*analyser);
            prediction = co_await std::move(predicting);
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
        if (!*alive)
            co_return;
        if (prediction) {
            m_modelExit = prediction->exit;
            m_modelOpening = prediction->opening;
        } else {
            // Without an exception the problem is empty here, so a missing prediction alone shows
            // no error text.
            m_modelProblem = problem;
        }
    } else {
        m_modelProblem = QStringLiteral("model not loaded");
    }
    // Cleared before the signal, so that whoever reads isLoading in response gets false. The one
    // signal refreshes the properties that name it as their notifier.
    m_isLoading = false;
    emit loaded();
}

void AccelerometerLevelsVM::start() {
    // The lambda takes the object as a parameter, not a capture: parameters are copied into the
    // coroutine's frame, while the closure is gone once this statement ends. The task is not kept,
    // and QCoro lets the coroutine run on without it.
    [](AccelerometerLevelsVM* self) -> QCoro::Task<void> {
        auto loading = self->load();
        co_await std::move(loading);
    }(this);
}

QVariantList AccelerometerLevelsVM::smoothedPoints() const {
    QVariantList points;
    for (const auto& s : m_smoothed)
        points.push_back(QVariantMap{{"x", s.time}, {"y", s.magnitude}});
    return points;
}

// The last sample's time stands for the length, which relies on samples in time order. The 1 gives
// the time axis a width when there is no data.
double AccelerometerLevelsVM::durationSeconds() const { return m_smoothed.empty() ? 1 : m_smoothed.back().time; }

// The color entry is a key, "exit" or "opening", which the window has to map to a real colour.
QVariantList AccelerometerLevelsVM::bands() const {
    QVariantList bands;
    for (const auto& z : m_exitZones)
        bands.push_back(QVariantMap{{"x0", z.start}, {"x1", z.end}, {"color", "exit"}});
    for (const auto& z : m_openingZones)
        bands.push_back(QVariantMap{{"x0", z.start}, {"x1", z.end}, {"color", "opening"}});
    return bands;
}

QVariantList AccelerometerLevelsVM::marks() const {
    QVariantList marks;
    // Rules' moments are solid, 1 wide and not marked below; the model's are dashed, 1.5 wide and
    // marked below, which tells the two apart when they nearly coincide. A moment that wasn't
    // found adds no mark.
    const auto mark = [&](double x, const char* colour, bool dashed, double width, const QString& label, bool below) {
        marks.push_back(QVariantMap{{"x", x}, {"color", colour}, {"dashed", dashed}, {"width", width},
                                    {"label", label}, {"below", below}});
    };
    if (m_exit)
        mark(*m_exit, "exit", false, 1, "Exit", false);
    if (m_opening)
        mark(*m_opening, "opening", false, 1, "Opening", false);
    if (m_modelExit)
        mark(m_modelExit->seconds, "exit", true, 1.5, "Exit model " + al::number(m_modelExit->confidence), true);
    if (m_modelOpening)
        mark(m_modelOpening->seconds, "opening", true, 1.5, "Opening model " + al::number(m_modelOpening->confidence), true);
    return marks;
}

QString AccelerometerLevelsVM::exitSummary() const { return al::heuristicSummary("Exit", m_exit, m_exitZones.size()); }
QString AccelerometerLevelsVM::openingSummary() const {
    return al::heuristicSummary("Opening", m_opening, m_openingZones.size());
}
QString AccelerometerLevelsVM::exitModelSummary() const { return al::modelSummary("Exit", m_modelExit, m_exit); }
QString AccelerometerLevelsVM::openingModelSummary() const {
    return al::modelSummary("Opening", m_modelOpening, m_opening);
}

} // namespace vlm
