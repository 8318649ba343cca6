// What the vision service found in one sampled frame, and the per-frame questions the application asks of it
// (head count, probable scene, focus position, face quality). Geometry is normalised to the unit square with
// the origin at the lower-left corner of the frame. Plain values; any thread.
#pragma once

#include "RenderTypes/CameraType.h"
#include "TYHelpers/Geometry.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// The top label of one classifier for one frame.
struct Classification {
    std::string identifier;
    float confidence = 0;

    friend bool operator==(const Classification&, const Classification&) = default;
    nlohmann::json toJson() const;
    static Classification fromJson(const nlohmann::json& json);
};

// A face with its capture quality. Ordered by quality only.
struct FaceInfo {
    float quality = 0;
    CGRect rect;

    friend bool operator==(const FaceInfo& a, const FaceInfo& b) { return a.quality == b.quality && a.rect == b.rect; }
    friend bool operator<(const FaceInfo& a, const FaceInfo& b) { return a.quality < b.quality; }
    nlohmann::json toJson() const;
    static FaceInfo fromJson(const nlohmann::json& json);
};

// The labels of the scenes model.
enum class ClassificationType {
    handcamCanopy,
    handcamFreefall,
    handcamLanded,
    handcamPreExit,
    interview,
    other,
    videographerFreefall,
    videographerLanding,
    videographerPreExit,
    videographerOpened,
};

namespace classificationType {
std::string rawValue(ClassificationType type);
// Exact, case-sensitive match of the raw labels.
std::optional<ClassificationType> fromRawValue(const std::string& text);
} // namespace classificationType

enum class ModelType { exit, opening, landing, scenes };

namespace modelType {
std::string rawValue(ModelType type);
std::optional<ModelType> fromRawValue(const std::string& text);
std::vector<ModelType> allCases();
} // namespace modelType

// One of the seven classifiers: a phase model for a camera, or the scenes model (no camera).
struct ModelSelection {
    ModelType type = ModelType::scenes;
    std::optional<CameraType> camera;

    // The model key: "scenes", or "<type>.<camera>" ("exit.handcam").
    std::string prefix() const;
    // "Scenes", or "<Camera>, <Type>" ("Handcam, Exit").
    std::string description() const;

    friend bool operator==(const ModelSelection&, const ModelSelection&) = default;
    // Ordered by prefix, as text.
    friend bool operator<(const ModelSelection& a, const ModelSelection& b) { return a.prefix() < b.prefix(); }

    // The seven selections in the service's order: exit, opening, landing for the videographer, the same for the
    // handcam, then scenes.
    static const std::vector<ModelSelection>& all();
};

// One entry of a model's timeline.
struct SceneSample {
    double seconds = 0;
    std::string identifier;
    float confidence = 0;

    // Above the scenes confidence threshold (0.6).
    bool isConfident() const;
    std::optional<ClassificationType> classification() const;
    friend bool operator==(const SceneSample&, const SceneSample&) = default;
};

struct FrameAnalysis {
    // The largest frame, in pixels, that the analysis is given.
    static constexpr CGSize thumbSize{640, 640};

    double actualSeconds = 0;
    std::optional<std::vector<FaceInfo>> faceInfos;
    std::optional<std::vector<CGRect>> humanRects;
    std::optional<CGRect> saliencyRect;
    std::optional<CGPoint> saliencyHotspot;
    std::map<std::string, Classification> modelClassifications;

    friend bool operator==(const FrameAnalysis&, const FrameAnalysis&) = default;

    std::optional<int> headCount() const;
    // The scenes label when the scenes model was sure of it (confidence above 0.8).
    std::optional<ClassificationType> probableScene() const;

    // The centre of the lower of the two widest rectangles whose centres lie in the salient rectangle; none with
    // fewer than two such rectangles or no salient rectangle.
    std::optional<CGPoint> subjectCenter(const std::optional<std::vector<CGRect>>& rects) const;
    // Horizontal position of the subject, 0...1.
    double focusX(bool isSkydive) const;
    // The quality of the face that matters: the lead face, or in portrait the first face inside the crop.
    float faceQuality(bool portrait, bool isSkydive, std::optional<CGSize> sourceAspectRatio) const;
    bool isCentered(bool isSkydive) const;
    // The lead face: in a skydive the lower of the first two faces, else the first face.
    std::optional<FaceInfo> leadFace(bool isSkydive) const;

    nlohmann::json toJson() const;
    // Throws nlohmann::json::exception (or std::invalid_argument) on a missing required key or a wrong type.
    static FrameAnalysis fromJson(const nlohmann::json& json);
};

// JSON helpers of the analysis files: a point is [x, y], a size [w, h], a rectangle [[x, y], [w, h]].
namespace analysisJson {
nlohmann::json point(CGPoint p);
nlohmann::json size(CGSize s);
nlohmann::json rect(const CGRect& r);
CGPoint point(const nlohmann::json& json);
CGSize size(const nlohmann::json& json);
CGRect rect(const nlohmann::json& json);
// A single-precision value written with its shortest decimal form (0.9, not 0.899999976).
nlohmann::json number(float value);
} // namespace analysisJson

} // namespace vlm
