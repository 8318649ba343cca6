/*
 * Tracks one moment in a clip that up to three sources can place: analysis, accelerometer and
 * user. Each source setter stores its value, signals a change and then has chooseLocation derive
 * the effective location. That location is a field of its own: it can also be set directly, and
 * construction, copying and decoding take it as given without deriving it again.
 */
#include "RenderTypes/InterestPoint.h"

namespace vlm {

namespace {

// A NaN is never equal, so assigning one always notifies.
bool differs(const std::optional<double>& a, const std::optional<double>& b) {
    // Comparing presence first means the values below are read only when both exist. Going from
    // nothing to 3.0 is a change; nothing to nothing is not.
    if (a.has_value() != b.has_value())
        return true;
    return a && !(*a == *b);
}

std::string optionalText(const std::optional<double>& v) { return v ? json::shortestDouble(*v) : "-"; }

nlohmann::json optionalNumber(const std::optional<double>& v, const char* key) {
    return v ? json::number(*v, key) : nlohmann::json(nullptr);
}

} // namespace

InterestPoint::InterestPoint(InterestType type) : m_interestType(type) {}

InterestPoint::InterestPoint(InterestType type, double locationSeconds, std::optional<double> ai,
                             std::optional<double> accelerometer, std::optional<double> manual, bool unableToPosition)
    : m_ai(ai), m_accelerometer(accelerometer), m_manual(manual), m_location(locationSeconds),
      m_unableToPosition(unableToPosition), m_interestType(type) {}

void InterestPoint::setAiLocationSeconds(std::optional<double> v) {
    const bool changed = differs(m_ai, v);
    m_ai = v;
    // The new value is stored before the signal, but the location is not: a listener that reads
    // locationSeconds here still gets the previous one. locationSecondsChanged follows if it
    // moves.
    if (changed)
        emit aiLocationSecondsChanged();
    chooseLocation();
}

void InterestPoint::setAccelerometerLocationSeconds(std::optional<double> v) {
    const bool changed = differs(m_accelerometer, v);
    m_accelerometer = v;
    if (changed)
        emit accelerometerLocationSecondsChanged();
    chooseLocation();
}

void InterestPoint::setManualLocationSeconds(std::optional<double> v) {
    const bool changed = differs(m_manual, v);
    m_manual = v;
    if (changed)
        emit manualLocationSecondsChanged();
    chooseLocation();
}

// Leaves the three sources alone, so a location set directly lasts until the next call of a source
// setter, even one that assigns an unchanged value, provided some source has a value.
void InterestPoint::setLocationSeconds(double v) {
    const bool changed = !(m_location == v);
    m_location = v;
    if (changed)
        emit locationSecondsChanged();
}

void InterestPoint::setUnableToPosition(bool v) {
    if (m_unableToPosition == v)
        return;
    m_unableToPosition = v;
    emit unableToPositionChanged();
}

void InterestPoint::chooseLocation() {
    // The user's value wins over the accelerometer's, and that over the analysis. With ai 10 and
    // accelerometer 12 the location is 12; a manual 11.5 moves it to 11.5, and clearing that
    // returns it to 12. When all three are empty, the last location stays.
    const std::optional<double> chosen = m_manual ? m_manual : m_accelerometer ? m_accelerometer : m_ai;
    if (chosen && !(*chosen == m_location))
        setLocationSeconds(*chosen);
}

// Builds a separate object with the same values; signal connections stay with the original.
std::shared_ptr<InterestPoint> InterestPoint::copy() const {
    return std::make_shared<InterestPoint>(m_interestType, m_location, m_ai, m_accelerometer, m_manual,
                                           m_unableToPosition);
}

// Signed seconds from the automatic position to the user's: manual 11.5 against accelerometer 12
// gives -0.5, meaning earlier. The analysis value is used only without an accelerometer value.
std::optional<double> InterestPoint::manualAdjustment() const {
    if (!m_manual)
        return std::nullopt;
    const std::optional<double> automatic = m_accelerometer ? m_accelerometer : m_ai;
    if (!automatic)
        return std::nullopt;
    return *m_manual - *automatic;
}

std::string InterestPoint::debugDescription() const {
    return std::string(enumText(m_interestType)) + ", " + json::shortestDouble(m_location) + " (ai:" +
           optionalText(m_ai) + ", acc:" + optionalText(m_accelerometer) + ", man:" + optionalText(m_manual) + ")";
}

// An empty source is written as an explicit null, so its key is still present. unableToPosition is
// not written, and fromJson sets it to false.
nlohmann::json InterestPoint::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["interestType"] = m_interestType;
    j["aiLocationSeconds"] = optionalNumber(m_ai, "aiLocationSeconds");
    j["accelerometerLocationSeconds"] = optionalNumber(m_accelerometer, "accelerometerLocationSeconds");
    j["manualLocationSeconds"] = optionalNumber(m_manual, "manualLocationSeconds");
    j["locationSeconds"] = json::number(m_location, "locationSeconds");
    return j;
}

std::shared_ptr<InterestPoint> InterestPoint::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "InterestPoint");
    const auto type = json::required(j, "interestType", json::get<InterestType>);
    const auto ai = json::optional(j, "aiLocationSeconds", json::toDouble);
    const auto acc = json::optional(j, "accelerometerLocationSeconds", json::toDouble);
    const auto manual = json::optional(j, "manualLocationSeconds", json::toDouble);
    const double location = json::required(j, "locationSeconds", json::toDouble);
    return std::make_shared<InterestPoint>(type, location, ai, acc, manual, false);
}

// The sources play no part: two points of one type at 12.0 are equal even if one was placed by
// hand.
bool operator==(const InterestPoint& a, const InterestPoint& b) {
    return a.interestType() == b.interestType() && a.locationSeconds() == b.locationSeconds();
}

// Orders by type alone, so two exits at different times are equivalent for sorting although ==
// tells them apart.
bool operator<(const InterestPoint& a, const InterestPoint& b) { return a.interestType() < b.interestType(); }

} // namespace vlm
