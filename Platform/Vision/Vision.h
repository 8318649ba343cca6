// The image analysis under the vision service: faces with a capture quality, upper-body rectangles, an attention
// heat map with its salient regions, QR payloads and image classifiers. Every rectangle and point is normalised
// to the unit square with the origin at the lower-left corner of the image (y grows upwards). The OpenCV
// backend is made by makeOpenCVVision(); tests use FakeVision (tests/support). A backend may be called from
// several threads at once; one classifier serves one thread at a time.
#pragma once

#include "Platform/Imaging/Image.h"
#include "TYHelpers/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

struct FaceObservation {
    CGRect boundingBox;
    // 0...1; none when the quality could not be judged.
    std::optional<float> captureQuality;
};

// A saliency heat map: one float per cell, top row first, like a one-component 32-bit float pixel buffer.
struct HeatMap {
    enum class PixelFormat { oneComponent32Float, oneComponent8 };
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    PixelFormat format = PixelFormat::oneComponent32Float;
    std::vector<std::uint8_t> bytes;

    // The hottest cell, scanning rows from the top and each row from the left; the first of equal values wins
    // and a NaN never does. x = column / (w - 1), y = 1 - row / (h - 1). None for another pixel format (logged
    // "Unsupported pixel format") or a map without data.
    std::optional<CGPoint> hottestPoint() const;
};

struct SaliencyObservation {
    // Bounding boxes of the salient regions, largest first.
    std::vector<CGRect> salientObjects;
    HeatMap heatMap;
};

struct ClassificationObservation {
    std::string identifier;
    float confidence = 0;
};

class VisionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the clip's own telemetry puts a frame: before the exit, between exit and opening, between opening and
// landing, after the landing; unknown where the clip's telemetry has no exit or no opening (or none at all).
enum class TelemetryPhase { unknown, aircraft, freefall, canopy, landed };

// What the analysis knows of a frame besides its pixels, handed to models that take it.
struct FrameCues {
    // Height of the largest detected face as a share of the frame's height; 0 without a face.
    float largestFaceHeight = 0;
    TelemetryPhase telemetryPhase = TelemetryPhase::unknown;
};

// An image classifier loaded from a model file. Its first input is the image; a model may take two more inputs:
// "face" (1 x 1 x 1 x 1), the frame cues' largest face height, and "telemetry" (1 x 4 x 1 x 1), the telemetry
// phase one-hot in the order aircraft, freefall, canopy, landed (all 0 where it is unknown).
class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;
    // Every label with its confidence, highest first. Throws VisionError when the model cannot run.
    virtual std::vector<ClassificationObservation> classify(const Image& image, const FrameCues& cues) = 0;
    // Whether the model reads the telemetry phase (a trained model may not).
    virtual bool takesTelemetry() const { return false; }
};

class VisionBackend {
public:
    virtual ~VisionBackend() = default;
    // Faces in detection order.
    virtual std::vector<FaceObservation> detectFaceCaptureQuality(const Image& image) = 0;
    // Upper bodies of people in detection order.
    virtual std::vector<CGRect> detectHumanRectangles(const Image& image) = 0;
    // One observation (the heat map of the whole image) or none.
    virtual std::vector<SaliencyObservation> attentionSaliency(const Image& image) = 0;
    // The payload texts of the QR codes found, in detection order.
    virtual std::vector<std::string> detectQRCodes(const Image& image) = 0;
    // Throws VisionError when the file is missing or is no usable model.
    virtual std::unique_ptr<ImageClassifier> loadClassifier(const std::filesystem::path& model) = 0;
};

// The OpenCV and zbar backend. Throws VisionError when the Haar cascades of opencv-data cannot be loaded.
std::shared_ptr<VisionBackend> makeOpenCVVision();

// The folder of the OpenCV data files (Haar cascades): $VLM_OPENCV_DATA when set, else where the opencv-data
// package installs them.
std::filesystem::path openCVDataFolder();

// The text entries ("metadata_props") of an ONNX model file; empty when the file has none or is no model.
std::vector<std::pair<std::string, std::string>> onnxMetadata(const std::filesystem::path& model);

} // namespace vlm
