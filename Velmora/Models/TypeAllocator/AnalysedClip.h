// One clip of a camera source as clip-type allocation sees it: the clip, the type proposed for it, the vision
// analysis and the QR payload of its file, and the fixed scene rules that say whether it could be of a type
// or hold an interview. Shared by pointer between an allocator's lists; main thread.
//
// A scene label says where the camera is and whether the jumper's face is close to the lens ("h_" labels) or
// not ("v_" labels). An analysed clip of a source whose camera type is known reads its labels in that camera's
// view: a handcam's sky without a face is still its freefall, a videographer's close-up in the sky still the
// videographer's freefall. Without a view (the camera-type guess) the labels count as the service gave them.
#pragma once

#include "AnalysisResults/FrameAnalysis.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Clip/Clip.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class AnalysedClip {
public:
    // The interview test: this many seconds from its start, more than this many frames with a face better than
    // the quality floor.
    static constexpr double interviewSeconds = 20;
    static constexpr int interviewFrames = 9;
    static constexpr float interviewFaceQuality = 0.1f;

    explicit AnalysedClip(ClipRef clip, std::optional<CameraType> view = std::nullopt)
        : m_clip(std::move(clip)), m_view(view) {}

    const ClipRef& clip() const { return m_clip; }
    const std::optional<CameraType>& view() const { return m_view; }
    ClipType proposedType() const { return m_proposedType; }
    void setProposedType(ClipType type) { m_proposedType = type; }
    const ClipAnalysisRef& analysis() const { return m_analysis; }
    void setAnalysis(ClipAnalysisRef analysis) { m_analysis = std::move(analysis); }
    const std::optional<std::string>& qrCode() const { return m_qrCode; }
    void setQrCode(std::optional<std::string> code) { m_qrCode = std::move(code); }

    // The QR code (read by the vision service when not known yet), then the analysis; a missing analysis is
    // logged and the clip then fails every scene test. Never throws.
    QCoro::Task<void> loadAnalysis();
    // One analysed clip per clip, in clip order, all loaded concurrently; one done unit per loaded clip.
    static QCoro::Task<std::vector<std::shared_ptr<AnalysedClip>>> loadAll(ClipList clips,
                                                                           std::shared_ptr<TYProgress> progress,
                                                                           std::optional<CameraType> view = std::nullopt);
    // The labels as the camera sees them: each label of the camera's own vocabulary joined by its twin, the same
    // place seen with the face near or far ("h_freefall" and "v_freefall", "h_canopy" and "v_opened",
    // "h_landed" and "v_landing", "h_pre_exit" and "v_pre_exit"), unless the list holds the twin already.
    static std::vector<ClassificationType> inView(const std::vector<ClassificationType>& labels,
                                                  std::optional<CameraType> camera);

    // The rule of the type: introInterview always, freefall, canopy, landing (needs the camera) and
    // exitInterview by duration and confident scene frames. Other types are a caller's mistake.
    bool couldBe(ClipType type, std::optional<CameraType> camera) const;
    bool couldBeLanding(std::optional<CameraType> camera) const;
    // At least 10 frames with a face of quality above 0.1 in the 20 s from `start` (seconds from the clip's start).
    bool couldBeInterview(double start) const;

    // Confident scene frames with one of the labels; 0 without analysis.
    int count(const std::vector<ClassificationType>& labels) const;
    double durationSeconds() const { return m_clip->duration().toSeconds(); }

private:
    bool passes(double minimumSeconds, const std::vector<ClassificationType>& labels, int frameCount,
                float share) const;

    ClipRef m_clip;
    std::optional<CameraType> m_view;
    ClipType m_proposedType = ClipType::undetermined;
    ClipAnalysisRef m_analysis;
    std::optional<std::string> m_qrCode;
};

using AnalysedClipRef = std::shared_ptr<AnalysedClip>;
using AnalysedClipList = std::vector<AnalysedClipRef>;

} // namespace vlm
