// Fakes and fixtures for the clip and source tests: an analysis provider that answers at once, a log
// recorder, an imports folder of its own and small media files.
#pragma once

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Clip/VideoSourceInfoProvider.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/DriveWithClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vlm {

// The analysis as far as these tests need it: present or not.
class ClipAnalysis {
public:
    std::string name;
};

namespace test {

class InstantAnalysisProvider : public AnalysisProvider {
public:
    std::map<std::string, ClipAnalysisRef> analyses; // by file name; others have none
    std::map<std::string, ClipAnalysisRef> cached;
    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path path) override {
        const auto found = analyses.find(path.filename().string());
        co_return found == analyses.end() ? ClipAnalysisRef() : found->second;
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path) override { co_return FrameAnalysisRef(); }
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path path) override {
        const auto found = cached.find(path.filename().string());
        co_return found == cached.end() ? ClipAnalysisRef() : found->second;
    }
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path) override { co_return; }
};

class LogLines : public log::Logger {
public:
    LogLines() : m_self(std::shared_ptr<LogLines>(this, [](LogLines*) {})) {
        log::Dispatcher::shared().addLogger(m_self, log::Level::all);
    }
    ~LogLines() override { log::Dispatcher::shared().removeLogger(m_self); }
    void write(const log::Message& message) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({message.flag, message.text});
    }
    std::vector<std::string> texts(unsigned flag) {
        log::Dispatcher::shared().flush();
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& [f, t] : m_lines)
            if (f == flag)
                out.push_back(t);
        return out;
    }
    int count(const std::string& text) {
        int n = 0;
        for (const auto& t : texts(log::Error))
            n += t == text;
        for (const auto& t : texts(log::Info))
            n += t == text;
        return n;
    }

private:
    std::shared_ptr<LogLines> m_self;
    std::mutex m_mutex;
    std::vector<std::pair<unsigned, std::string>> m_lines;
};

// A source as the clip sees it.
struct FakeSource : VideoSourceInfoProvider {
    CameraType camera = CameraType::videographer;
    std::int64_t canopies = 0;
    CameraType cameraType() const override { return camera; }
    std::int64_t canopyClipCount() const override { return canopies; }
    std::optional<CameraInfo> cameraInfo() const override { return std::nullopt; }
};

// An imports folder, an analysis provider, a QR reader and dropzone settings of the test's own.
class ClipEnvironment : public ::testing::Test {
protected:
    // The clip worker's jobs (orientation reads of new clips) end and their answers arrive before the test's
    // folder and the application go: a worker still posting while the program exits races the teardown.
    ~ClipEnvironment() override { drive(clipWork::fileExists(std::filesystem::path())); }

    TempDir dir;
    std::shared_ptr<InstantAnalysisProvider> analysis = std::make_shared<InstantAnalysisProvider>();
    std::shared_ptr<DummyDZInfo> dzInfo = std::make_shared<DummyDZInfo>();
    Dependencies::Override<ImportFolderProviderKey> m_imports{std::make_shared<FixedFolderProvider>(dir.path())};
    Dependencies::Override<AnalysisProviderKey> m_analysis{analysis};
    Dependencies::Override<DZInfoProviderKey> m_dz{dzInfo};
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> m_clock{clock};
    Dependencies::Override<QRDetectorFactoryKey> m_qr{[](const std::filesystem::path&) -> std::unique_ptr<QRDetector> {
        struct None : QRDetector {
            QCoro::Task<std::optional<std::string>> fetchCode() override { co_return std::nullopt; }
        };
        return std::make_unique<None>();
    }};

    // An empty file in an import folder (enough for clips made with a given duration).
    ImportFileRef placeholder(const std::string& name, const std::string& folder = "2024_0511_0839#A") {
        std::filesystem::create_directories(dir.path() / folder);
        std::ofstream(dir.path() / folder / name) << "x";
        return ImportFile::make(folder, name);
    }
    ImportFileRef video(const std::string& name, const MediaFixtureSpec& spec,
                        const std::string& folder = "2024_0511_0839#A") {
        std::filesystem::create_directories(dir.path() / folder);
        writeMediaFixture(dir.path() / folder / name, spec);
        return ImportFile::make(folder, name);
    }
    template <class T>
    T drive(QCoro::Task<T> task) {
        return test::drive(std::move(task), *clock);
    }
    ClipRef clip(const std::string& name, double seconds, ClipType type = ClipType::regular) {
        auto c = Clip::make(placeholder(name), MediaTime::seconds(seconds), CGSize{1920, 1080});
        c->setType(type);
        c->syncInterestPoints();
        return c;
    }
};

} // namespace test
} // namespace vlm
