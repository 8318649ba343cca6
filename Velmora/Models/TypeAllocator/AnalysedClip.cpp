/*
 * Loads the QR code and stored analysis of clips, then judges from the analysis which clip types
 * each could be. loadAll wraps the clips and runs loadAnalysis on each; the queries then read
 * m_analysis without suspending, so they must come after loading. With no analysis, count gives
 * zero and couldBe can accept only the intro interview. Label lists go through inView first, which
 * widens them for the camera view the clip was built with.
 */
#include "Velmora/Models/TypeAllocator/AnalysedClip.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/LogFatalError.h"

#include <algorithm>

namespace vlm {

namespace {

// Analyses are handed out as const; their scene counts are computed on first use and kept, on the one thread
// that queries them.
ClipAnalysis& caching(const ClipAnalysis& analysis) {
    return const_cast<ClipAnalysis&>(analysis);
}

struct Twins {
    ClassificationType handcam;
    ClassificationType videographer;
};

// Names in a row need not match: handcamCanopy pairs with videographerOpened. Labels outside the
// table, such as interview, are never widened.
constexpr Twins twins[] = {
    {ClassificationType::handcamFreefall, ClassificationType::videographerFreefall},
    {ClassificationType::handcamCanopy, ClassificationType::videographerOpened},
    {ClassificationType::handcamLanded, ClassificationType::videographerLanding},
    {ClassificationType::handcamPreExit, ClassificationType::videographerPreExit},
};

} // namespace

// Adds the other camera's twin for each label that belongs to the given camera. For handcam,
// {handcamCanopy} becomes {handcamCanopy, videographerOpened}; for videographer it stays as it is.
std::vector<ClassificationType> AnalysedClip::inView(const std::vector<ClassificationType>& labels,
                                                     std::optional<CameraType> camera) {
    if (!camera)
        return labels;
    std::vector<ClassificationType> out = labels;
    for (const auto label : labels) {
        for (const auto& pair : twins) {
            const bool own = *camera == CameraType::handcam ? label == pair.handcam : label == pair.videographer;
            const auto twin = *camera == CameraType::handcam ? pair.videographer : pair.handcam;
            // Searching the input keeps a list that already names both twins, as the landing one
            // does, free of duplicates.
            if (own && std::find(labels.begin(), labels.end(), twin) == labels.end())
                out.push_back(twin);
        }
    }
    return out;
}

QCoro::Task<void> AnalysedClip::loadAnalysis() {
    const ClipRef clip = m_clip;
    auto qr = clip->file()->loadQrCode(true);
    m_qrCode = co_await std::move(qr);
    auto load = clip->file()->loadClipAnalysis();
    m_analysis = co_await std::move(load);
    if (!m_analysis)
        VLM_LOGE("Unexpected nil analysis for clip: " + clip->file()->folderName() + "/" + clip->file()->fileName());
}

QCoro::Task<std::vector<std::shared_ptr<AnalysedClip>>> AnalysedClip::loadAll(ClipList clips,
                                                                              std::shared_ptr<TYProgress> progress,
                                                                              std::optional<CameraType> view) {
    AnalysedClipList analysed;
    analysed.reserve(clips.size());
    for (auto& clip : clips)
        analysed.push_back(std::make_shared<AnalysedClip>(std::move(clip), view));
    // The total is set before any load starts, so no addDone can arrive ahead of it.
    if (progress)
        progress->setRequired(std::int64_t(analysed.size()));
    // Every load starts before the first is awaited, so they run side by side; the provider bounds them.
    std::vector<QCoro::Task<void>> loads;
    loads.reserve(analysed.size());
    for (const auto& clip : analysed) {
        // The lambda takes its values as parameters because a coroutine keeps those in its own
        // frame; captures would die with the temporary lambda while the load is suspended.
        loads.push_back([](AnalysedClipRef clip, std::shared_ptr<TYProgress> progress) -> QCoro::Task<void> {
            co_await clip->loadAnalysis();
            if (progress)
                progress->addDone(1);
        }(clip, progress));
    }
    for (auto& load : loads)
        co_await std::move(load);
    // Results keep the order of the input clips, whichever load finishes first.
    co_return analysed;
}

int AnalysedClip::count(const std::vector<ClassificationType>& labels) const {
    return m_analysis ? caching(*m_analysis).sceneCount(inView(labels, m_view)) : 0;
}

bool AnalysedClip::passes(double minimumSeconds, const std::vector<ClassificationType>& labels, int frameCount,
                          float share) const {
    // The minimum is inclusive: a clip of exactly minimumSeconds goes on to the scene check.
    if (durationSeconds() < minimumSeconds)
        return false;
    if (!m_analysis)
        return false;
    return caching(*m_analysis).hasScene(inView(labels, m_view), share, frameCount);
}

// The camera here picks only the thresholds; the labels are still widened by m_view. A 5-second
// clip can pass for videographer but never for handcam, which needs 10.
bool AnalysedClip::couldBeLanding(std::optional<CameraType> camera) const {
    if (!camera)
        logFatalError("must send camera type for couldBe(.landing)");
    const std::vector<ClassificationType> labels{ClassificationType::handcamLanded,
                                                 ClassificationType::videographerLanding};
    if (*camera == CameraType::videographer)
        return passes(4, labels, 7, 0.5f);
    return passes(10, labels, 5, 1.0f);
}

bool AnalysedClip::couldBe(ClipType type, std::optional<CameraType> camera) const {
    switch (type) {
    case ClipType::introInterview:
        return true;
    case ClipType::freefall:
        return passes(30, {ClassificationType::videographerFreefall, ClassificationType::handcamFreefall}, 40, 0.4f);
    case ClipType::canopy:
        return passes(6, {ClassificationType::handcamCanopy}, 10, 0.4f);
    case ClipType::landing:
        return couldBeLanding(camera);
    case ClipType::exitInterview:
        return passes(6, {ClassificationType::interview}, 15, 0.5f);
    // This type has no test of its own: callers check landing, then couldBeInterview.
    case ClipType::landingAndInterview:
        logFatalError("identify as landing - then check for couldBeInterview(in range)");
    default:
        logFatalError("not implemented");
    }
}

bool AnalysedClip::couldBeInterview(double start) const {
    if (!m_analysis)
        return false;
    const MediaTimeRange range{MediaTime::seconds(start, 120), MediaTime::seconds(interviewSeconds, 120)};
    int faces = 0;
    for (const auto& frame : m_analysis->analysis(range))
        if (frame.faceQuality(false, false, std::nullopt) > interviewFaceQuality)
            ++faces;
    // Both comparisons are strict, so exactly interviewFrames good frames is not enough.
    return faces > interviewFrames;
}

} // namespace vlm
