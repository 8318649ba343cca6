/*
 * Keeps a censored stretch whose setters hold start and end in order. Each setter stores its
 * value, signals a change and calls normalise, which swaps the ends through the same setters.
 * Construction and decoding skip that step.
 */
#include "RenderTypes/CensorRange.h"

namespace vlm {

CensorRange::CensorRange(double start, double end) : m_id(QUuid::createUuid()), m_start(start), m_end(end) {}

void CensorRange::setStart(double v) {
    const bool changed = !(m_start == v);
    m_start = v;
    if (changed)
        emit startChanged();
    normalise();
}

void CensorRange::setEnd(double v) {
    const bool changed = !(m_end == v);
    m_end = v;
    if (changed)
        emit endChanged();
    normalise();
}

// From 2..5, setStart(8) gives 8..5; the swap sets start to 5, then end to 8. The nested calls end
// there because 5..5 and 5..8 are in order. Listeners hear startChanged twice.
void CensorRange::normalise() {
    if (m_start > m_end) {
        const double oldStart = m_start;
        setStart(m_end);
        setEnd(oldStart);
    }
}

MediaTimeRange CensorRange::cmTimeRange() const {
    return MediaTimeRange::fromTo(MediaTime::seconds(m_start), MediaTime::seconds(m_end));
}

nlohmann::json CensorRange::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["start"] = json::number(m_start, "start");
    j["end"] = json::number(m_end, "end");
    return j;
}

// The id is not part of the JSON, so every decode makes a new one.
std::shared_ptr<CensorRange> CensorRange::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "CensorRange");
    const double start = json::required(j, "start", json::toDouble);
    const double end = json::required(j, "end", json::toDouble);
    return std::make_shared<CensorRange>(start, end);
}

bool operator==(const CensorRange& a, const CensorRange& b) { return a.start() == b.start() && a.end() == b.end(); }

} // namespace vlm
