/*
 * Answers questions about a single analysed frame and converts it to and from JSON. Two tables
 * translate enum values to the text used in the files and back, and the prefix of a ModelSelection
 * is the key under which a frame keeps that classifier's result. The focus position starts from
 * the salient hotspot, is refined in a skydive by faces or people, and places the portrait crop in
 * which face quality is read. Reading is strict about required keys and types, while absent
 * optional parts stay empty optionals.
 */
#include "AnalysisResults/FrameAnalysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace vlm {

namespace {

// Both directions of the translation search this table, so a new label needs its entry here; a
// value without one would be written as an empty string.
constexpr std::array<std::pair<ClassificationType, const char*>, 10> classificationLabels{{
    {ClassificationType::handcamCanopy, "h_canopy"},
    {ClassificationType::handcamFreefall, "h_freefall"},
    {ClassificationType::handcamLanded, "h_landed"},
    {ClassificationType::handcamPreExit, "h_pre_exit"},
    {ClassificationType::interview, "interview"},
    {ClassificationType::other, "other"},
    {ClassificationType::videographerFreefall, "v_freefall"},
    {ClassificationType::videographerLanding, "v_landing"},
    {ClassificationType::videographerPreExit, "v_pre_exit"},
    {ClassificationType::videographerOpened, "v_opened"},
}};

constexpr std::array<std::pair<ModelType, const char*>, 4> modelTypeNames{{
    {ModelType::exit, "exit"},
    {ModelType::opening, "opening"},
    {ModelType::landing, "landing"},
    {ModelType::scenes, "scenes"},
}};

std::string capitalised(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

double numberOf(const nlohmann::json& json) {
    if (!json.is_number())
        throw std::invalid_argument("expected a number");
    return json.get<double>();
}

const nlohmann::json& pair(const nlohmann::json& json) {
    if (!json.is_array() || json.size() != 2)
        throw std::invalid_argument("expected a two-element array");
    return json;
}

// An optional key: missing and null are both none.
const nlohmann::json* optionalKey(const nlohmann::json& json, const char* key) {
    // The returned pointer refers into json and is valid only while that object lives unchanged.
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

namespace analysisJson {
nlohmann::json point(CGPoint p) {
    return nlohmann::json::array({p.x, p.y});
}
nlohmann::json size(CGSize s) {
    return nlohmann::json::array({s.width, s.height});
}
nlohmann::json rect(const CGRect& r) {
    return nlohmann::json::array({point(r.origin), size(r.size)});
}
CGPoint point(const nlohmann::json& json) {
    const auto& p = pair(json);
    return {numberOf(p[0]), numberOf(p[1])};
}
CGSize size(const nlohmann::json& json) {
    const auto& p = pair(json);
    return {numberOf(p[0]), numberOf(p[1])};
}
CGRect rect(const nlohmann::json& json) {
    const auto& p = pair(json);
    return CGRect(point(p[0]), size(p[1]));
}
nlohmann::json number(float value) {
    // nlohmann writes NaN and infinity as null, which numberOf refuses on reading, so they are
    // stopped here. Going through text gives the double nearest the short decimal: 0.9f becomes
    // 0.9, and the cast in fromJson turns it back into 0.9f.
    if (!std::isfinite(value))
        throw std::invalid_argument("a number that is not finite cannot be written");
    return std::stod(fmt::format("{}", value));
}
} // namespace analysisJson

nlohmann::json Classification::toJson() const {
    return {{"identifier", identifier}, {"confidence", analysisJson::number(confidence)}};
}

Classification Classification::fromJson(const nlohmann::json& json) {
    return {json.at("identifier").get<std::string>(), static_cast<float>(numberOf(json.at("confidence")))};
}

nlohmann::json FaceInfo::toJson() const {
    return {{"quality", analysisJson::number(quality)}, {"rect", analysisJson::rect(rect)}};
}

FaceInfo FaceInfo::fromJson(const nlohmann::json& json) {
    return {static_cast<float>(numberOf(json.at("quality"))), analysisJson::rect(json.at("rect"))};
}

std::string classificationType::rawValue(ClassificationType type) {
    for (const auto& [t, label] : classificationLabels)
        if (t == type)
            return label;
    return {};
}

std::optional<ClassificationType> classificationType::fromRawValue(const std::string& text) {
    for (const auto& [t, label] : classificationLabels)
        if (text == label)
            return t;
    return std::nullopt;
}

std::string modelType::rawValue(ModelType type) {
    for (const auto& [t, name] : modelTypeNames)
        if (t == type)
            return name;
    return {};
}

// Knows the phase name alone: "exit" matches, a full key such as "exit.handcam" does not.
std::optional<ModelType> modelType::fromRawValue(const std::string& text) {
    for (const auto& [t, name] : modelTypeNames)
        if (text == name)
            return t;
    return std::nullopt;
}

std::vector<ModelType> modelType::allCases() {
    return {ModelType::exit, ModelType::opening, ModelType::landing, ModelType::scenes};
}

std::string ModelSelection::prefix() const {
    if (!camera)
        return modelType::rawValue(type);
    return modelType::rawValue(type) + "." + cameraType::id(*camera);
}

std::string ModelSelection::description() const {
    if (!camera)
        return capitalised(modelType::rawValue(type));
    return capitalised(cameraType::id(*camera)) + ", " + capitalised(modelType::rawValue(type));
}

const std::vector<ModelSelection>& ModelSelection::all() {
    // Built on the first call and shared afterwards; the cameras come in the order of
    // cameraType::allCases().
    static const std::vector<ModelSelection> selections = [] {
        std::vector<ModelSelection> list;
        for (auto camera : cameraType::allCases())
            for (auto type : {ModelType::exit, ModelType::opening, ModelType::landing})
                list.push_back({type, camera});
        list.push_back({ModelType::scenes, std::nullopt});
        return list;
    }();
    return selections;
}

bool SceneSample::isConfident() const {
    // The same value as ClipAnalysis::sceneConfidenceThreshold, written out here, so the two have
    // to change together.
    return confidence > 0.6f;
}

std::optional<ClassificationType> SceneSample::classification() const {
    return classificationType::fromRawValue(identifier);
}

// None means that the frame has no face list at all; an empty list gives 0.
std::optional<int> FrameAnalysis::headCount() const {
    if (!faceInfos)
        return std::nullopt;
    return static_cast<int>(faceInfos->size());
}

std::optional<ClassificationType> FrameAnalysis::probableScene() const {
    auto it = modelClassifications.find("scenes");
    // Negated so that a NaN confidence fails as well. A confident label outside the table still
    // gives none.
    if (it == modelClassifications.end() || !(it->second.confidence > 0.8f))
        return std::nullopt;
    return classificationType::fromRawValue(it->second.identifier);
}

std::optional<CGPoint> FrameAnalysis::subjectCenter(const std::optional<std::vector<CGRect>>& rects) const {
    if (!rects || !saliencyRect)
        return std::nullopt;
    std::vector<CGRect> inside;
    for (const auto& r : *rects)
        if (saliencyRect->contains(CGPoint{r.midX(), r.midY()}))
            inside.push_back(r);
    if (inside.size() < 2)
        return std::nullopt;
    // Widest first, cut to two, then lowest first, as y grows upwards. Stable sorting keeps the
    // given order on ties. Widths 0.2, 0.3 and 0.1 at heights 0.6, 0.4 and 0.1 leave the first
    // two, and the one at 0.4 wins although the third lies lower.
    std::stable_sort(inside.begin(), inside.end(), [](const CGRect& a, const CGRect& b) { return a.width() > b.width(); });
    inside.resize(2);
    std::stable_sort(inside.begin(), inside.end(), [](const CGRect& a, const CGRect& b) { return a.midY() < b.midY(); });
    return CGPoint{inside[0].midX(), inside[0].midY()};
}

double FrameAnalysis::focusX(bool isSkydive) const {
    // The hotspot gates the refinement: without it the answer is 0.5 even if faces are known. A
    // pair of faces is tried first, then a pair of people; a lone face has no effect because
    // subjectCenter needs two.
    if (saliencyHotspot && isSkydive) {
        std::vector<CGRect> faces;
        if (faceInfos)
            for (const auto& f : *faceInfos)
                faces.push_back(f.rect);
        if (auto centre = subjectCenter(faces))
            return centre->x;
        if (auto centre = subjectCenter(humanRects))
            return centre->x;
        return saliencyHotspot->x;
    }
    return saliencyHotspot ? saliencyHotspot->x : 0.5;
}

std::optional<FaceInfo> FrameAnalysis::leadFace(bool isSkydive) const {
    if (!faceInfos || faceInfos->empty())
        return std::nullopt;
    const auto& faces = *faceInfos;
    // Only the first two faces are compared, and on equal heights the first one stays.
    if (isSkydive && faces.size() >= 2)
        return faces[1].rect.midY() < faces[0].rect.midY() ? faces[1] : faces[0];
    return faces[0];
}

float FrameAnalysis::faceQuality(bool portrait, bool isSkydive, std::optional<CGSize> sourceAspectRatio) const {
    if (!portrait) {
        auto lead = leadFace(isSkydive);
        return lead ? lead->quality : 0.f;
    }
    const double x = focusX(isSkydive);
    // Half the width of a 9:16 crop of full source height, as a fraction of the source width,
    // reduced by a fifth so that faces near the crop's edge do not count. For 1920x1080 this is
    // 0.3164 * 0.5 * 0.8 = 0.1266; 81/256 is that same share, so an unknown source is treated as
    // 16:9.
    const double halfWidth = sourceAspectRatio
                                 ? (sourceAspectRatio->height * 9) / (sourceAspectRatio->width * 16) * 0.5 * 0.8
                                 : 81.0 / 256.0 * 0.5 * 0.8;
    if (!faceInfos)
        return 0;
    // The first face in list order that fits is taken, not the one of best quality.
    for (const auto& face : *faceInfos)
        if (std::abs(face.rect.midX() - x) < halfWidth)
            return face.quality;
    return 0;
}

bool FrameAnalysis::isCentered(bool isSkydive) const {
    return std::abs(focusX(isSkydive) - 0.5) < 0.1;
}

nlohmann::json FrameAnalysis::toJson() const {
    // Absent optionals leave no key, whereas an empty list is written as [], so the two stay
    // distinct after reading. modelClassifications is written even when empty because fromJson
    // requires it.
    nlohmann::json json = {{"actualSeconds", actualSeconds}};
    if (faceInfos) {
        auto faces = nlohmann::json::array();
        for (const auto& f : *faceInfos)
            faces.push_back(f.toJson());
        json["faceInfos"] = std::move(faces);
    }
    if (humanRects) {
        auto rects = nlohmann::json::array();
        for (const auto& r : *humanRects)
            rects.push_back(analysisJson::rect(r));
        json["humanRects"] = std::move(rects);
    }
    if (saliencyRect)
        json["saliencyRect"] = analysisJson::rect(*saliencyRect);
    if (saliencyHotspot)
        json["saliencyHotspot"] = analysisJson::point(*saliencyHotspot);
    auto classifications = nlohmann::json::object();
    for (const auto& [key, c] : modelClassifications)
        classifications[key] = c.toJson();
    json["modelClassifications"] = std::move(classifications);
    return json;
}

FrameAnalysis FrameAnalysis::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        throw std::invalid_argument("a frame analysis is an object");
    FrameAnalysis frame;
    frame.actualSeconds = numberOf(json.at("actualSeconds"));
    if (auto* faces = optionalKey(json, "faceInfos")) {
        // Created before the loop, so a list without elements is read as an empty list and not as
        // none. get_ref throws if the value is not an array.
        frame.faceInfos.emplace();
        for (const auto& f : faces->get_ref<const nlohmann::json::array_t&>())
            frame.faceInfos->push_back(FaceInfo::fromJson(f));
    }
    if (auto* rects = optionalKey(json, "humanRects")) {
        frame.humanRects.emplace();
        for (const auto& r : rects->get_ref<const nlohmann::json::array_t&>())
            frame.humanRects->push_back(analysisJson::rect(r));
    }
    if (auto* r = optionalKey(json, "saliencyRect"))
        frame.saliencyRect = analysisJson::rect(*r);
    if (auto* p = optionalKey(json, "saliencyHotspot"))
        frame.saliencyHotspot = analysisJson::point(*p);
    // Classifier keys are taken as they come, without a check against ModelSelection::all().
    for (const auto& [key, value] : json.at("modelClassifications").get_ref<const nlohmann::json::object_t&>())
        frame.modelClassifications[key] = Classification::fromJson(value);
    return frame;
}

} // namespace vlm
