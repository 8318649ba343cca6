// One of a clip's three moments: the time proposed by the vision analysis, the accelerometer and the user,
// and the time chosen from them (manual first, then accelerometer, then analysis). Observable; shared by
// reference between the clip model and the editor. Main thread only.
#pragma once

#include "RenderTypes/InterestType.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace vlm {

class InterestPoint : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<double> aiLocationSeconds READ aiLocationSeconds WRITE setAiLocationSeconds NOTIFY aiLocationSecondsChanged)
    Q_PROPERTY(std::optional<double> accelerometerLocationSeconds READ accelerometerLocationSeconds WRITE setAccelerometerLocationSeconds NOTIFY accelerometerLocationSecondsChanged)
    Q_PROPERTY(std::optional<double> manualLocationSeconds READ manualLocationSeconds WRITE setManualLocationSeconds NOTIFY manualLocationSecondsChanged)
    Q_PROPERTY(double locationSeconds READ locationSeconds WRITE setLocationSeconds NOTIFY locationSecondsChanged)
    Q_PROPERTY(bool unableToPosition READ unableToPosition WRITE setUnableToPosition NOTIFY unableToPositionChanged)

public:
    explicit InterestPoint(InterestType type);
    // Every value stored as given; the location is not derived from the sources here.
    InterestPoint(InterestType type, double locationSeconds, std::optional<double> aiLocationSeconds,
                  std::optional<double> accelerometerLocationSeconds, std::optional<double> manualLocationSeconds,
                  bool unableToPosition);

    InterestType interestType() const { return m_interestType; }
    std::optional<double> aiLocationSeconds() const { return m_ai; }
    std::optional<double> accelerometerLocationSeconds() const { return m_accelerometer; }
    std::optional<double> manualLocationSeconds() const { return m_manual; }
    double locationSeconds() const { return m_location; }
    bool unableToPosition() const { return m_unableToPosition; }

    // Each source assignment re-chooses the location, also when the value did not change.
    void setAiLocationSeconds(std::optional<double> v);
    void setAccelerometerLocationSeconds(std::optional<double> v);
    void setManualLocationSeconds(std::optional<double> v);
    void setLocationSeconds(double v);
    void setUnableToPosition(bool v);

    // An independent point with the same values and no observers.
    std::shared_ptr<InterestPoint> copy() const;
    // How far the user moved the point from the automatic proposal.
    std::optional<double> manualAdjustment() const;
    // "exit, 12.5 (ai:12.5, acc:-, man:-)"
    std::string debugDescription() const;

    nlohmann::json toJson() const;
    // A fresh point with the stored location, sources as written and unableToPosition false.
    static std::shared_ptr<InterestPoint> fromJson(const nlohmann::json& j);

signals:
    void aiLocationSecondsChanged();
    void accelerometerLocationSecondsChanged();
    void manualLocationSecondsChanged();
    void locationSecondsChanged();
    void unableToPositionChanged();

private:
    void chooseLocation();

    std::optional<double> m_ai;
    std::optional<double> m_accelerometer;
    std::optional<double> m_manual;
    double m_location = 0;
    bool m_unableToPosition = false;
    const InterestType m_interestType;
};

// Same type and location (a NaN location never equals); sources are ignored.
bool operator==(const InterestPoint& a, const InterestPoint& b);
// By type only: exit, opening, landing.
bool operator<(const InterestPoint& a, const InterestPoint& b);

} // namespace vlm
