// The OpenCV backend. Faces: the frontal-face Haar cascade, rated by our own capture quality (see faceQuality).
// People: the upper-body Haar cascade, which finds head and shoulders as the platform's default human request
// does. Saliency: the spectral-residual map of opencv_contrib on a 64 x 64 copy, its salient regions those
// above 40 % of the range of the map smoothed over three cells. QR: zbar (Debian's OpenCV has no QR decoder).
// Classifiers: cv::dnn on ONNX files, the face and telemetry cues fed to a model with "face" and "telemetry" inputs.
#include "Platform/Log/Log.h"
#include "Platform/Vision/OnnxModelFile.h"
#include "Platform/Vision/Vision.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>
#include <zbar.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <sstream>

namespace vlm {

std::filesystem::path openCVDataFolder() {
    if (const char* folder = std::getenv("VLM_OPENCV_DATA"); folder && *folder)
        return folder;
    return VLM_OPENCV_DATA_DIR;
}

namespace {

constexpr int heatMapSide = 64;
// The inputs a classifier may take besides the image: the frame cues' largest face height and telemetry phase.
constexpr const char* faceInput = "face";
constexpr const char* telemetryInput = "telemetry";
constexpr int telemetryPhases = 4;

// A pixel rectangle (top-left origin) of a w x h image, normalised with the origin at the bottom left.
CGRect normalised(const cv::Rect& r, int w, int h) {
    return CGRect(double(r.x) / w, 1.0 - double(r.y + r.height) / h, double(r.width) / w, double(r.height) / h);
}

cv::Mat greyOf(const Image& image) {
    cv::Mat grey;
    cv::cvtColor(image.mat(), grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

// Capture quality of a face, 0...1, from three things a good portrait frame has:
//   size      = min(1, face width / (0.3 x the image's shorter side))   a face that fills the frame
//   sharpness = v / (v + 100), v the variance of the Laplacian of the face scaled to 64 x 64   no blur
//   frontal   = max(0, 1 - d / 40), d the mean absolute difference between the face's left half and its
//               mirrored right half (grey levels)   looking at the camera
//   quality   = 0.4 size + 0.35 sharpness + 0.25 frontal
// A large, sharp, frontal face rates about 0.9; a small or blurred one well below the 0.15 selfie floor's
// neighbourhood, so the thresholds of the selfie queries keep their meaning.
float faceQuality(const cv::Mat& grey, const cv::Rect& face) {
    const cv::Rect inside = face & cv::Rect(0, 0, grey.cols, grey.rows);
    if (inside.width < 4 || inside.height < 4)
        return 0;
    const double size = std::min(1.0, inside.width / (0.3 * std::min(grey.cols, grey.rows)));
    cv::Mat crop;
    cv::resize(grey(inside), crop, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
    cv::Mat laplacian;
    cv::Laplacian(crop, laplacian, CV_64F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    const double variance = deviation[0] * deviation[0];
    const double sharpness = variance / (variance + 100.0);
    cv::Mat left = crop(cv::Rect(0, 0, 32, 64)), right;
    cv::flip(crop(cv::Rect(32, 0, 32, 64)), right, 1);
    const double difference = cv::norm(left, right, cv::NORM_L1) / (32.0 * 64.0);
    const double frontal = std::max(0.0, 1.0 - difference / 40.0);
    return static_cast<float>(std::clamp(0.4 * size + 0.35 * sharpness + 0.25 * frontal, 0.0, 1.0));
}

struct ZbarScanner {
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    ZbarScanner() {
        zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    }
    ~ZbarScanner() { zbar::zbar_image_scanner_destroy(scanner); }
    ZbarScanner(const ZbarScanner&) = delete;
    ZbarScanner& operator=(const ZbarScanner&) = delete;
};

struct ZbarImageDeleter {
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

class OnnxClassifier final : public ImageClassifier {
public:
    OnnxClassifier(cv::dnn::Net net, std::vector<std::string> labels, std::string inputName, cv::Size inputSize,
                   bool takesFace, bool takesTelemetry)
        : m_net(std::move(net)), m_labels(std::move(labels)), m_inputName(std::move(inputName)), m_inputSize(inputSize),
          m_takesFace(takesFace), m_takesTelemetry(takesTelemetry) {}

    std::vector<ClassificationObservation> classify(const Image& image, const FrameCues& cues) override {
        cv::Mat rgb;
        cv::cvtColor(image.mat(), rgb, cv::COLOR_RGBA2RGB);
        // Scaled to cover the input, then centre-cropped, as the platform's default image crop does.
        cv::Mat blob = cv::dnn::blobFromImage(rgb, 1.0 / 255.0, m_inputSize, cv::Scalar(), false, true);
        cv::Mat output;
        {
            std::lock_guard lock(m_mutex);
            m_net.setInput(blob, m_inputName);
            if (m_takesFace) {
                const int shape[] = {1, 1, 1, 1};
                m_net.setInput(cv::Mat(4, shape, CV_32F, cv::Scalar(cues.largestFaceHeight)), faceInput);
            }
            if (m_takesTelemetry) {
                const int shape[] = {1, telemetryPhases, 1, 1};
                cv::Mat phase(4, shape, CV_32F, cv::Scalar(0));
                if (cues.telemetryPhase != TelemetryPhase::unknown)
                    phase.ptr<float>()[int(cues.telemetryPhase) - 1] = 1;
                m_net.setInput(phase, telemetryInput);
            }
            output = m_net.forward().clone();
        }
        if (output.total() != m_labels.size())
            throw VisionError("the model gives " + std::to_string(output.total()) + " scores for " +
                              std::to_string(m_labels.size()) + " labels");
        const float* scores = output.ptr<float>();
        std::vector<ClassificationObservation> observations;
        for (std::size_t i = 0; i < m_labels.size(); ++i)
            observations.push_back({m_labels[i], scores[i]});
        std::stable_sort(observations.begin(), observations.end(),
                         [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
        return observations;
    }

    bool takesTelemetry() const override { return m_takesTelemetry; }

private:
    std::mutex m_mutex;
    cv::dnn::Net m_net;
    std::vector<std::string> m_labels;
    std::string m_inputName;
    cv::Size m_inputSize;
    bool m_takesFace;
    bool m_takesTelemetry;
};

class OpenCVVision final : public VisionBackend {
public:
    OpenCVVision() {
        // Load once to fail early; each thread then keeps its own copies (a cascade is not safe to share).
        auto set = makeDetectors();
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(set));
    }

    std::vector<FaceObservation> detectFaceCaptureQuality(const Image& image) override {
        const cv::Mat grey = greyOf(image);
        cv::Mat equalised;
        cv::equalizeHist(grey, equalised);
        std::vector<FaceObservation> observations;
        for (const auto& f : detect(&Detectors::face, equalised, 1.15, 4, 12, 24))
            observations.push_back({normalised(f, grey.cols, grey.rows), faceQuality(grey, f)});
        return observations;
    }

    std::vector<CGRect> detectHumanRectangles(const Image& image) override {
        const cv::Mat grey = greyOf(image);
        std::vector<CGRect> rects;
        for (const auto& b : detect(&Detectors::upperBody, grey, 1.15, 3, 6, 30))
            rects.push_back(normalised(b, grey.cols, grey.rows));
        return rects;
    }

    std::vector<SaliencyObservation> attentionSaliency(const Image& image) override {
        cv::Mat small;
        cv::resize(greyOf(image), small, cv::Size(heatMapSide, heatMapSide), 0, 0, cv::INTER_AREA);
        cv::saliency::StaticSaliencySpectralResidual spectral;
        spectral.setImageWidth(heatMapSide);
        spectral.setImageHeight(heatMapSide);
        cv::Mat map;
        if (!spectral.computeSaliency(small, map) || map.empty())
            return {};
        map.convertTo(map, CV_32F);
        cv::patchNaNs(map, 0);
        double low = 0, high = 0;
        cv::minMaxLoc(map, &low, &high);
        SaliencyObservation observation;
        observation.heatMap.width = map.cols;
        observation.heatMap.height = map.rows;
        observation.heatMap.bytesPerRow = std::size_t(map.cols) * 4;
        observation.heatMap.bytes.resize(observation.heatMap.bytesPerRow * std::size_t(map.rows));
        for (int row = 0; row < map.rows; ++row)
            std::memcpy(observation.heatMap.bytes.data() + observation.heatMap.bytesPerRow * row, map.ptr<float>(row),
                        observation.heatMap.bytesPerRow);
        if (high - low > 1e-6) {
            // The residual lights a subject's edges; smoothing first joins them into one region.
            cv::Mat smooth;
            cv::GaussianBlur(map, smooth, cv::Size(0, 0), 3.0);
            cv::minMaxLoc(smooth, &low, &high);
            cv::Mat mask = smooth >= float(low + (high - low) * 0.4);
            cv::dilate(mask, mask, cv::Mat(), cv::Point(-1, -1), 1);
            std::vector<std::vector<cv::Point>> contours;
            cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
            std::vector<cv::Rect> regions;
            for (const auto& c : contours)
                regions.push_back(cv::boundingRect(c));
            std::stable_sort(regions.begin(), regions.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
            for (const auto& r : regions)
                observation.salientObjects.push_back(normalised(r, map.cols, map.rows));
        }
        return {std::move(observation)};
    }

    std::vector<std::string> detectQRCodes(const Image& image) override {
        cv::Mat grey = greyOf(image);
        ZbarScanner scanner;
        std::unique_ptr<zbar::zbar_image_t, ZbarImageDeleter> zimage(zbar::zbar_image_create());
        zbar::zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
        zbar::zbar_image_set_size(zimage.get(), unsigned(grey.cols), unsigned(grey.rows));
        zbar::zbar_image_set_data(zimage.get(), grey.data, std::size_t(grey.cols) * grey.rows, nullptr);
        std::vector<std::string> payloads;
        if (zbar::zbar_scan_image(scanner.scanner, zimage.get()) <= 0)
            return payloads;
        for (auto* symbol = zbar::zbar_image_first_symbol(zimage.get()); symbol; symbol = zbar::zbar_symbol_next(symbol))
            payloads.emplace_back(zbar::zbar_symbol_get_data(symbol), zbar::zbar_symbol_get_data_length(symbol));
        return payloads;
    }

    std::unique_ptr<ImageClassifier> loadClassifier(const std::filesystem::path& model) override {
        auto file = OnnxModelFile::read(model);
        if (!file)
            throw VisionError("not an ONNX model: " + model.string());
        auto labelsText = file->metadataValue("labels");
        if (!labelsText || labelsText->empty())
            throw VisionError("the model names no labels: " + model.string());
        std::vector<std::string> labels;
        std::stringstream stream(*labelsText);
        for (std::string label; std::getline(stream, label, ',');)
            labels.push_back(label);
        if (file->inputShape.size() != 4 || file->inputShape[2] <= 0 || file->inputShape[3] <= 0)
            throw VisionError("the model's input is not a fixed-size image: " + model.string());
        bool takesFace = false, takesTelemetry = false;
        for (std::size_t i = 1; i < file->inputNames.size(); ++i) {
            bool& takes = file->inputNames[i] == faceInput ? takesFace : takesTelemetry;
            if ((file->inputNames[i] != faceInput && file->inputNames[i] != telemetryInput) || takes)
                throw VisionError("the model takes inputs other than the image, the face and the telemetry: " +
                                  model.string());
            takes = true;
        }
        cv::dnn::Net net;
        try {
            net = cv::dnn::readNetFromONNX(model.string());
        } catch (const cv::Exception& e) {
            throw VisionError("the model cannot be loaded: " + std::string(e.what()));
        }
        if (net.empty())
            throw VisionError("the model cannot be loaded: " + model.string());
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return std::make_unique<OnnxClassifier>(std::move(net), std::move(labels), file->inputName,
                                                cv::Size(int(file->inputShape[3]), int(file->inputShape[2])), takesFace,
                                                takesTelemetry);
    }

private:
    struct Detectors {
        cv::CascadeClassifier face;
        cv::CascadeClassifier upperBody;
    };

    static std::unique_ptr<Detectors> makeDetectors() {
        auto set = std::make_unique<Detectors>();
        const auto folder = openCVDataFolder() / "haarcascades";
        for (auto [cascade, name] : {std::pair{&set->face, "haarcascade_frontalface_alt2.xml"},
                                     std::pair{&set->upperBody, "haarcascade_upperbody.xml"}})
            if (!cascade->load((folder / name).string()))
                throw VisionError("cannot load the Haar cascade " + (folder / name).string());
        return set;
    }

    // Objects no smaller than the shorter side / minShare (and minPixels), in pixels.
    std::vector<cv::Rect> detect(cv::CascadeClassifier Detectors::*cascade, const cv::Mat& grey, double scale, int neighbours,
                                 int minShare, int minPixels) {
        auto detectors = take();
        std::vector<cv::Rect> found;
        const int smallest = std::max(minPixels, std::min(grey.cols, grey.rows) / minShare);
        ((*detectors).*cascade).detectMultiScale(grey, found, scale, neighbours, 0, cv::Size(smallest, smallest));
        give(std::move(detectors));
        return found;
    }

    std::unique_ptr<Detectors> take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                auto set = std::move(m_idle.back());
                m_idle.pop_back();
                return set;
            }
        }
        return makeDetectors();
    }

    void give(std::unique_ptr<Detectors> set) {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(set));
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Detectors>> m_idle;
};

} // namespace

std::shared_ptr<VisionBackend> makeOpenCVVision() {
    return std::make_shared<OpenCVVision>();
}

} // namespace vlm
