// A stretch of a clip, in seconds from the start of its file, that must not be shown. Observable; assigning
// either end keeps start <= end by swapping. Main thread only.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ModelJSON.h"

#include <QObject>
#include <QUuid>

#include <memory>

namespace vlm {

class CensorRange : public QObject {
    Q_OBJECT
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(double end READ end WRITE setEnd NOTIFY endChanged)

public:
    // A fresh id; both values stored as given (not normalised).
    CensorRange(double start, double end);

    const QUuid& id() const { return m_id; }
    double start() const { return m_start; }
    double end() const { return m_end; }
    void setStart(double v);
    void setEnd(double v);

    // start..end at timescale 120.
    MediaTimeRange cmTimeRange() const;

    nlohmann::json toJson() const;
    static std::shared_ptr<CensorRange> fromJson(const nlohmann::json& j);

signals:
    void startChanged();
    void endChanged();

private:
    void normalise();

    const QUuid m_id;
    double m_start;
    double m_end;
};

// Equal ends; the id plays no part.
bool operator==(const CensorRange& a, const CensorRange& b);

} // namespace vlm
