// Clips for the allocator tests: analyses made of scene labels, faces and phase labels, files in an imports
// folder of the test's own (with QR sidecars), sources and a runner that moves the test clock while it waits.
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Clip/ExitOpeningPredictor.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "tests/support/LogCapture.h"
#include "tests/support/DriveWithClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vlm::test {

// What the frames of one clip show, frame by frame every 0.5 s from the start: confident scene labels in the
// order given, then unconfident "other" frames up to `frames`; faces of a quality from a time on; phase
// labels ("before" then "after") of one model from a time on.
struct Scenes {
    std::vector<std::pair<std::string, int>> labels = {};
    int frames = 0; // at least the labelled ones
    struct Faces {
        double from = 0;
        double to = 0;
        float quality = 0.5f;
    };
    std::vector<Faces> faces = {};
    struct Phase {
        std::string model; // "exit.handcam", "landing.videographer", ...
        double afterFrom = 0;
    };
    std::vector<Phase> phases = {};
};

inline ClipAnalysis makeAnalysis(const Scenes& scenes) {
    int labelled = 0;
    for (const auto& [label, n] : scenes.labels)
        labelled += n;
    const int total = std::max(labelled, scenes.frames);
    std::vector<FrameAnalysis> frames;
    int index = 0;
    for (const auto& [label, n] : scenes.labels)
        for (int i = 0; i < n; ++i, ++index) {
            FrameAnalysis f;
            f.actualSeconds = index * ClipAnalysis::interval;
            f.modelClassifications["scenes"] = {label, 0.9f};
            frames.push_back(std::move(f));
        }
    for (; index < total; ++index) {
        FrameAnalysis f;
        f.actualSeconds = index * ClipAnalysis::interval;
        f.modelClassifications["scenes"] = {"other", 0.3f};
        frames.push_back(std::move(f));
    }
    for (auto& f : frames) {
        for (const auto& faces : scenes.faces)
            if (f.actualSeconds >= faces.from && f.actualSeconds < faces.to)
                f.faceInfos = std::vector<FaceInfo>{{faces.quality, CGRect{0.4, 0.3, 0.2, 0.3}}};
        for (const auto& phase : scenes.phases)
            f.modelClassifications[phase.model] = {f.actualSeconds >= phase.afterFrom ? "after" : "before", 0.95f};
    }
    return ClipAnalysis(std::move(frames), CGSize{1920, 1080});
}

// No QR reader: files without a sidecar show no code.
inline QRDetectorFactoryKey::Value noQRCodes() {
    return [](const std::filesystem::path&) -> std::unique_ptr<QRDetector> {
        struct None : QRDetector {
            QCoro::Task<std::optional<std::string>> fetchCode() override { co_return std::nullopt; }
        };
        return std::make_unique<None>();
    };
}

// An imports folder, a QR reader and a clock of the test's own; no exit/opening model unless a test installs one.
class AllocatorEnvironment : public ::testing::Test {
protected:
    // The clip worker's jobs (orientation reads of new clips) end and their answers arrive before the test's
    // folder and the application go: a worker still posting while the program exits races the teardown.
    ~AllocatorEnvironment() override { drive(clipWork::fileExists(std::filesystem::path())); }

    TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> m_clock{clock};
    Dependencies::Override<ImportFolderProviderKey> m_imports{std::make_shared<FixedFolderProvider>(dir.path() / "imports")};
    Dependencies::Override<QRDetectorFactoryKey> m_qr{noQRCodes()};
    std::string folder = "2024_0511_0839#A";

    template <class T>
    T drive(QCoro::Task<T> task) {
        return test::drive(std::move(task), *clock);
    }

    // Lets throttled progress values publish.
    void settle() {
        for (int i = 0; i < 8; ++i) {
            clock->advance(std::chrono::milliseconds(150));
            QCoreApplication::processEvents();
        }
    }

    std::filesystem::path importPath(const std::string& name) const { return dir.path() / "imports" / folder / name; }

    // A small file of its own content (cache keys differ), with a QR sidecar: empty for no code.
    ImportFileRef placeholder(const std::string& name, std::optional<std::string> qr = std::string()) {
        std::filesystem::create_directories(importPath(name).parent_path());
        std::ofstream(importPath(name)) << name;
        writeSidecar(name, qr);
        return ImportFile::make(folder, name);
    }
    void writeSidecar(const std::string& name, const std::optional<std::string>& qr) {
        if (qr)
            std::ofstream(importPath(name).replace_extension(".qr.txt")) << *qr;
    }
    // A clip whose file has this analysis loaded already (none: no analysis can be had).
    ClipRef analysedClip(const std::string& name, double seconds, std::optional<Scenes> scenes,
                         std::optional<std::string> qr = std::string()) {
        auto file = placeholder(name, qr);
        if (scenes)
            file->setAnalysisState(ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>(makeAnalysis(*scenes))));
        else
            file->setAnalysisState(ImportFile::AnalysisState::failed());
        return Clip::make(file, MediaTime::seconds(seconds), CGSize{1920, 1080});
    }
};

} // namespace vlm::test
