// The composition root of the live programs: velmora and every developer tool that runs the road, plans a
// folder or analyses files installs the real services through one LiveServices for as long as it works.
// Without it the keys keep their stand-ins (the test and preview values). Main thread, before the first use.
#pragma once

#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Project/ProjectServices.h"
#include "Velmora/Models/Project/StillsPhotoProcessing.h"

#include <optional>

namespace vlm {

class LiveServices {
public:
    // Where a tool reads analyses another way than through the vision service (the analysis cache alone, or
    // the vision engine in its own process) or keeps its caller's clock; unset: the vision service, the
    // system clock.
    struct Choices {
        AnalysisProviderKey::Value analyses;
        QRDetectorFactoryKey::Value qrDetectors;
        ClockKey::Value clock;
    };

    LiveServices() : LiveServices(Choices{}) {}
    explicit LiveServices(Choices choices);
    LiveServices(const LiveServices&) = delete;
    LiveServices& operator=(const LiveServices&) = delete;

private:
    Dependencies::Override<ClockKey> m_clock;
    Dependencies::Override<AnalysisProviderKey> m_analyses;
    Dependencies::Override<QRDetectorFactoryKey> m_qrDetectors;
    Dependencies::Override<ClipAnalysisQueriesKey> m_clipQueries;
    Dependencies::Override<ProjectServicesKey> m_projectServices;
    Dependencies::Override<StillsPhotoProcessingKey> m_stillsPhotos;
};

} // namespace vlm
