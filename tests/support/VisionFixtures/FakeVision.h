// A vision backend for tests: answers every request with what the test set, counts the calls, and loads
// "classifiers" from any existing file whose first line names its label and confidence ("after 0.9"); a file
// whose first line is "broken" fails to load and "fail" fails at classify time.
#pragma once

#include "Platform/Vision/Vision.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

namespace vlm::test {

class FakeVision final : public VisionBackend {
public:
    std::vector<FaceObservation> faces;
    std::vector<CGRect> bodies;
    std::vector<SaliencyObservation> saliency;
    std::vector<std::string> qrCodes;
    // Runs before every request of a frame analysis (the face request), e.g. to block or throw.
    std::function<void()> onFace;

    std::atomic<int> faceCalls{0};
    std::atomic<int> qrCalls{0};
    std::atomic<int> loads{0};
    // The largest face height the last classification was given.
    std::shared_ptr<std::atomic<float>> lastFaceHeight = std::make_shared<std::atomic<float>>(-1.f);

    std::vector<FaceObservation> detectFaceCaptureQuality(const Image&) override {
        ++faceCalls;
        if (onFace)
            onFace();
        return faces;
    }
    std::vector<CGRect> detectHumanRectangles(const Image&) override { return bodies; }
    std::vector<SaliencyObservation> attentionSaliency(const Image&) override { return saliency; }
    std::vector<std::string> detectQRCodes(const Image&) override {
        ++qrCalls;
        return qrCodes;
    }

    class Classifier final : public ImageClassifier {
    public:
        Classifier(std::string label, float confidence, std::shared_ptr<std::atomic<float>> faceHeight)
            : m_label(std::move(label)), m_confidence(confidence), m_faceHeight(std::move(faceHeight)) {}
        std::vector<ClassificationObservation> classify(const Image&, const FrameCues& cues) override {
            *m_faceHeight = cues.largestFaceHeight;
            if (m_label == "fail")
                throw VisionError("classification failed on purpose");
            if (m_label == "none")
                return {};
            return {{m_label, m_confidence}};
        }

    private:
        std::string m_label;
        float m_confidence;
        std::shared_ptr<std::atomic<float>> m_faceHeight;
    };

    std::unique_ptr<ImageClassifier> loadClassifier(const std::filesystem::path& model) override {
        ++loads;
        std::ifstream file(model);
        std::string label;
        float confidence = 1;
        if (!file || !(file >> label) || label == "broken")
            throw VisionError("cannot load " + model.string());
        file >> confidence;
        return std::make_unique<Classifier>(label, confidence, lastFaceHeight);
    }
};

} // namespace vlm::test
