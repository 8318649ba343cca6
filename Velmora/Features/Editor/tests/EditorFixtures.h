// A jump to edit: a project of real (tiny) files in a temporary imports folder, a player that records what the
// editor asks of it, a frame source that records what it was asked for, and waits through the suite's blocking wait (spinUntil).
#pragma once

#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include "TYHelpers/EventWait.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

class RecordingPlayer : public EditPlayer {
public:
    void pause() override { calls.push_back("pause"); }
    void play() override { calls.push_back("play"); }
    void seek(double seconds) override {
        calls.push_back("seek");
        seeks.push_back(seconds);
    }
    std::vector<std::string> calls;
    std::vector<double> seeks;
};

// Frames of a fixed colour (the call's number), one per fraction, handed over one at a time, the first failing;
// `hold` keeps a call waiting before its first frame and `holdAfter(k)` before its frame k, until released. A call
// without fractions (getting ready) is only counted.
struct FakeFrames {
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::optional<std::size_t> holdAt;
    std::atomic<int> calls{0};
    std::atomic<int> readied{0};
    std::atomic<int> handed{0};       // frames handed over by all calls
    std::atomic<bool> stopped{false}; // a call was told to stop
    std::vector<std::vector<float>> asked;
    std::vector<CGSize> sizes;

    TrimmerVM::FrameSource source() {
        return [this](const std::filesystem::path&, CGSize size, MediaTime, const std::vector<float>& fractions,
                      const TrimmerVM::FrameSink& take) {
            if (fractions.empty()) {
                ++readied;
                return;
            }
            int call = 0;
            {
                std::lock_guard lock(mutex);
                asked.push_back(fractions);
                sizes.push_back(size);
                call = ++calls;
            }
            for (std::size_t i = 0; i < fractions.size(); ++i) {
                {
                    std::unique_lock lock(mutex);
                    released.wait(lock, [&] { return !holding && holdAt != i; });
                }
                std::optional<VideoImage> frame;
                if (i > 0) {
                    VideoImage image;
                    image.width = 4;
                    image.height = 2;
                    image.pixels.assign(4 * 2 * 4, std::uint8_t(call));
                    frame = std::move(image);
                }
                ++handed;
                if (!take(i, std::move(frame))) {
                    stopped = true;
                    return;
                }
            }
        };
    }
    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void holdAfter(std::size_t frames) {
        std::lock_guard lock(mutex);
        holdAt = frames;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
            holdAt.reset();
        }
        released.notify_all();
    }
    ~FakeFrames() { release(); }
};

struct EditorEnv : ProjectEnv {
    Dependencies::Override<ImportFolderProviderKey> importsOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "imports")};

    // The editor's looks at the clips' files and the restarts its edits began end before the test's folder
    // goes: one still under way would find the files gone and check its jump again against the next test's
    // services.
    ~EditorEnv() {
        spinUntil([this] { return services->processorLog->restartsUnderWay == 0; });
        spinUntil([] { return Clip::checkFilesRunning() == 0; });
    }

    ClipRef clip(const std::string& name, double seconds, ClipType type = ClipType::regular) {
        auto file = ImportFile::make("2026_1217_1200", name);
        writeFile(file->path(), "footage " + name);
        auto c = Clip::make(file, MediaTime::seconds(seconds), std::nullopt);
        c->setType(type);
        c->syncInterestPoints();
        return c;
    }
    ProjectRef project(std::vector<std::pair<CameraType, ClipList>> cameras) {
        VideoSources::SourceList sources;
        for (auto& [camera, clips] : cameras)
            sources.push_back(VideoMediaSource::make(camera, clips));
        return Project::make(VideoSources::make(sources), StillsSourceManager::make(nullptr), std::string("Jump"),
                             std::nullopt);
    }
    nlohmann::json savedRecord(const ProjectRef& p) {
        return nlohmann::json::parse(readText(p->projectPath() / Project::fileName));
    }
    // Runs the task to its end, moving the test clock on while it waits (clip positioning sleeps on it).
    bool finish(QCoro::Task<bool> task) {
        std::optional<bool> result;
        [](QCoro::Task<bool> t, std::optional<bool>& r) -> QCoro::Task<void> {
            r = co_await std::move(t);
        }(std::move(task), result);
        const Deadline deadline;
        while (!result && !deadline.passed()) {
            clock->advance(std::chrono::milliseconds(100));
            waitForEvents();
        }
        return result.value_or(false);
    }
    // Lets the save throttle's window pass, so that a waiting save runs.
    void passSaveWindow() {
        clock->advance(std::chrono::milliseconds(600));
        processEvents();
    }
};

} // namespace vlm::test
