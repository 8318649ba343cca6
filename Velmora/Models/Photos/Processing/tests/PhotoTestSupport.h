// Fixtures of the photo tests: an imports folder with an analysis provider that answers from tables, a test
// clock, dropzone settings, clips with chosen analyses, and generated media files.
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "DZInfo/DZInfoManager.h"
#include "Platform/Imaging/ImageFile.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/UserDefaults.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Clip/VideoSourceInfoProvider.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "tests/support/DriveWithClock.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlm::test {

// Sets up the surroundings photo code runs in, so that a test decides what that code learns about
// its clips. PhotoEnvironment installs its overrides while it is constructed, before a test body
// runs. A test then writes import files, wraps them in clips and fills the analysis tables by bare
// file name, so a name has the same analysis whatever folder it lies in. Coroutines are run
// through drive(), on the same clock that the overrides hand out.
class TableAnalysisProvider : public AnalysisProvider {
public:
    std::map<std::string, ClipAnalysisRef> videos; // by file name; others have none
    std::map<std::string, FrameAnalysisRef> images;
    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path path) override {
        // Looks up with find() rather than operator[], so asking for an unknown file adds no empty
        // entry to the table.
        const auto found = videos.find(path.filename().string());
        co_return found == videos.end() ? ClipAnalysisRef() : found->second;
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path path) override {
        const auto found = images.find(path.filename().string());
        co_return found == images.end() ? FrameAnalysisRef() : found->second;
    }
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path path) override {
        auto task = analysisForVideo(std::move(path));
        co_return co_await std::move(task);
    }
    // Removal leaves the tables alone, so an analysis is still answered after code under test has
    // removed it.
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path) override { co_return; }
};

// Only the camera type can be chosen; the clip count is zero and there is no camera info.
struct FakeSource : VideoSourceInfoProvider {
    explicit FakeSource(CameraType c) : camera(c) {}
    CameraType camera;
    CameraType cameraType() const override { return camera; }
    std::int64_t canopyClipCount() const override { return 0; }
    std::optional<CameraInfo> cameraInfo() const override { return std::nullopt; }
};

// One analysed frame: a single face of quality `fq` (none when negative, two equal faces with heads 2),
// centred unless `centred` is false.
inline FrameAnalysis frame(double seconds, float fq, bool centred = true, int heads = 1) {
    FrameAnalysis f;
    f.actualSeconds = seconds;
    // Quality 0 still makes a face. A negative quality leaves faceInfos as constructed, while
    // heads 0 with a quality of 0 or more assigns an empty list.
    if (fq >= 0) {
        std::vector<FaceInfo> faces;
        // Faces stand side by side: with heads 2 their left edges are at 0.1 and 0.5, each 0.1
        // wide. A fourth would start at 1.3, beyond the unit range.
        for (int i = 0; i < heads; ++i)
            faces.push_back(FaceInfo{fq, CGRect{CGPoint{0.1 + 0.4 * i, 0.4}, CGSize{0.1, 0.1}}});
        f.faceInfos = faces;
    }
    // Only the hotspot moves when a frame is not centred; the faces stay where they are.
    f.saliencyHotspot = CGPoint{centred ? 0.5 : 0.9, 0.5};
    return f;
}

class PhotoEnvironment : public ::testing::Test {
protected:
    // The body runs before this class's members are destroyed, so the clock and the overrides here
    // still exist while the task is driven. Overrides declared in a derived fixture are already
    // gone by then.
    ~PhotoEnvironment() override { drive(clipWork::fileExists(std::filesystem::path())); }

    // Must stay above m_imports, whose initialiser reads dir.path(); members are initialised in
    // the order of declaration.
    TempDir dir;
    // Shared with m_analysis below, so entries a test adds later reach the provider already
    // installed.
    std::shared_ptr<TableAnalysisProvider> analysis = std::make_shared<TableAnalysisProvider>();
    std::shared_ptr<DummyDZInfo> dzInfo = std::make_shared<DummyDZInfo>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ImportFolderProviderKey> m_imports{std::make_shared<FixedFolderProvider>(dir.path() / "imports")};
    Dependencies::Override<AnalysisProviderKey> m_analysis{analysis};
    Dependencies::Override<DZInfoProviderKey> m_dz{dzInfo};
    Dependencies::Override<ClockKey> m_clock{clock};
    Dependencies::Override<UserDefaultsKey> m_defaults{UserDefaults::makeTemporary()};
    // Each call makes a new detector that finds no code, so no clip appears to show one.
    Dependencies::Override<QRDetectorFactoryKey> m_qr{[](const std::filesystem::path&) -> std::unique_ptr<QRDetector> {
        struct None : QRDetector {
            QCoro::Task<std::optional<std::string>> fetchCode() override { co_return std::nullopt; }
        };
        return std::make_unique<None>();
    }};
    const std::string folder = "2024_0511_0839#A";

    template <class T>
    T drive(QCoro::Task<T> task) {
        // The qualification is needed: the member of the same name hides the namespace's function
        // inside this class.
        return test::drive(std::move(task), *clock);
    }
    // Writes a single byte, enough for tests that need the file to exist but never decode it. Use
    // video() when frames are read.
    ImportFileRef placeholder(const std::string& name) {
        std::filesystem::create_directories(dir.path() / "imports" / folder);
        std::ofstream(dir.path() / "imports" / folder / name) << "x";
        return ImportFile::make(folder, name);
    }
    ImportFileRef video(const std::string& name, const MediaFixtureSpec& spec) {
        std::filesystem::create_directories(dir.path() / "imports" / folder);
        writeMediaFixture(dir.path() / "imports" / folder / name, spec);
        return ImportFile::make(folder, name);
    }
    // A clip of the file with the type, no interest points and no trims.
    ClipRef clip(ImportFileRef file, double seconds, ClipType type) {
        // The length is taken from the argument, not from the file, so a one-byte placeholder can
        // pass for a 60 s clip.
        auto c = Clip::make(std::move(file), MediaTime::seconds(seconds), CGSize{320, 180});
        c->setType(type);
        c->setInterestPoints({});
        c->setLeftTrimSeconds(0);
        c->setRightTrimSeconds(0);
        return c;
    }
    ClipRef clip(const std::string& name, double seconds, ClipType type) { return clip(placeholder(name), seconds, type); }
    void analyse(const std::string& name, std::vector<FrameAnalysis> frames) {
        // Replaces any earlier analysis under this name.
        analysis->videos[name] = std::make_shared<const ClipAnalysis>(std::move(frames), std::nullopt);
    }
    // A white 40 x 20 logo as the dropzone's small logo.
    void setLogo(bool merchStore) {
        const auto logo = dir.path() / "logo.png";
        ImageFile::write(Image::filled(40, 20, {250, 250, 250, 255}), logo, ImageCodec::png, 1);
        dzInfo->modifyInfo([&](DZInfo& info) {
            info.identityAssets[IdentityAsset::logoSmall] = IdentityAssetInfo{logo, 0};
            info.enabledMerchStore = merchStore;
        });
    }
    static std::shared_ptr<InterestPoint> point(InterestType type, double seconds) {
        return std::make_shared<InterestPoint>(type, seconds, std::nullopt, std::nullopt, std::nullopt, false);
    }
};

} // namespace vlm::test
