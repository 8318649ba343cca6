#include "Velmora/Features/Structure/LiveServices.h"

#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Velmora/Features/Structure/LiveProjectServices.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"

namespace vlm {

LiveServices::LiveServices(Choices choices)
    : m_clock(choices.clock ? std::move(choices.clock) : Clock::live()),
      // The analysis front: the vision service behind the imported files and clips.
      m_analyses(choices.analyses ? std::move(choices.analyses) : makeLiveAnalyser()),
      m_qrDetectors(choices.qrDetectors ? std::move(choices.qrDetectors) : makeLiveQRDetectorFactory()),
      m_clipQueries(std::make_shared<AnalysisClipQueries>()),
      // What projects need of the pipeline, the integrity check, the jump and the training capture.
      m_projectServices(std::make_shared<LiveProjectServices>()),
      // Still-camera files become finished photos, and photo folders are read back by their file names.
      m_stillsPhotos(std::make_shared<PhotoProcessing>()) {}

} // namespace vlm
