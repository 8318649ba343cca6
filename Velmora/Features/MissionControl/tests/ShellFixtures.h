// Projects for the shell's tests: a projects and an imports folder, the window state and the project list,
// and projects made from named cameras with real (tiny) footage files in the imports folder.
#pragma once

#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

// The constructor is not explicit, so a test can put a bare CameraType in a camera list and get
// one clip without a link.
struct Camera {
    Camera(CameraType type, std::optional<std::string> link = std::nullopt, int clips = 1)
        : type(type), link(std::move(link)), clips(clips) {}
    CameraType type;
    std::optional<std::string> link; // QR link of the source
    int clips = 1;
};

// Members are built in the order written: the imports folder override stands before the window
// state and the list are made, and goes only after both are destroyed. Keep it above them.
struct ShellEnv : ProjectEnv {
    Dependencies::Override<ImportFolderProviderKey> importsOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "imports")};
    MainWindowVM window;
    ProjectListVM list;
    int nextFile = 0;

    ShellEnv() { list.setMainWindowVM(&window); }

    std::filesystem::path imports() const { return dir.path() / "imports"; }

    ImportFileRef footage(const std::string& folder = "2026-12-17 Jump") {
        // The counter goes up before it is used, so the first file is GX011001.MP4 with the text
        // "footage 1" and the second GX011002.MP4 with "footage 2". Names and contents thus differ
        // within one environment, even across folders.
        auto file = ImportFile::make(folder, "GX01" + std::to_string(1000 + ++nextFile) + ".MP4");
        writeFile(file->path(), "footage " + std::to_string(nextFile));
        return file;
    }

    // Turns each camera into one video source with its own footage files: a camera with two clips
    // and one with a single clip write three files. The project is neither saved nor listed here;
    // loaded() does both.
    ProjectRef make(const std::string& name, std::vector<Camera> cameras, bool stills = false,
                    std::optional<std::string> stillsLink = std::nullopt, std::optional<Booking> booking = std::nullopt) {
        VideoSources::SourceList sources;
        for (const auto& c : cameras) {
            ClipList clips;
            for (int i = 0; i < c.clips; ++i)
                clips.push_back(Clip::make(footage(), MediaTime::seconds(10), std::nullopt));
            auto source = VideoMediaSource::make(c.type, clips);
            if (c.link)
                source->setQrInfo(QRInfo{c.type, std::nullopt, *c.link});
            sources.push_back(source);
        }
        std::shared_ptr<StillsMediaSource> stillsSource;
        // A stills link counts only together with `stills`; without it the link is ignored.
        if (stills) {
            stillsSource = StillsMediaSource::make({footage("2026-12-17 Stills")});
            if (stillsLink)
                stillsSource->setQrInfo(QRInfo{CameraType::videographer, std::nullopt, *stillsLink});
        }
        // No cameras means null video sources, not an empty set. The stills manager is made either
        // way, around a null source when there are no stills.
        auto p = Project::make(sources.empty() ? nullptr : VideoSources::make(sources),
                               StillsSourceManager::make(stillsSource), name, booking);
        return p;
    }

    // Made, saved and put in the list as if loaded at start.
    ProjectRef loaded(const std::string& name, std::vector<Camera> cameras, bool stills = false,
                      std::optional<Booking> booking = std::nullopt) {
        auto p = make(name, std::move(cameras), stills, std::nullopt, std::move(booking));
        p->save();
        // The list is replaced as a whole, so the new project goes at the end of a copy and those
        // loaded before stay.
        auto all = list.projects();
        all.push_back(p);
        list.setProjects(all);
        return p;
    }

    // Throws std::bad_cast if the project was made with a processor other than the fake one.
    static FakeProcessor& processorOf(const ProjectRef& p) { return dynamic_cast<FakeProcessor&>(p->processor()); }
    // Puts the project in a list state through its steps, errors and approval.
    static void setState(const ProjectRef& p, ProjectListState state) {
        auto& proc = processorOf(p);
        // Steps and errors go back to a neutral start first, so a failed step or an error from an
        // earlier call cannot decide the new state.
        for (auto& s : proc.steps)
            s->setStatus(StepStatus::ready(), std::nullopt);
        p->setProjectErrors({});
        switch (state) {
        case ProjectListState::hasErrors:
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::noClips)});
            break;
        case ProjectListState::stepFailed:
            // Needs a fake processor with at least two steps.
            proc.steps[1]->setStatus(StepStatus::failed(), std::nullopt);
            break;
        case ProjectListState::hasWarnings:
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::noBooking)});
            break;
        case ProjectListState::readyForReview:
            for (auto& s : proc.steps)
                s->setStatus(StepStatus::done(), std::nullopt);
            break;
        case ProjectListState::approved:
            p->setApproved(true);
            break;
        case ProjectListState::uploading:
            p->setApproved(true);
            p->setUploadStartedAt(std::chrono::system_clock::now());
            break;
        case ProjectListState::uploaded:
            p->setApproved(true);
            p->setUploadFinishedAt(std::chrono::system_clock::now());
            break;
        // The reset above is already this state: steps ready and no errors.
        case ProjectListState::inProgress:
            break;
        }
        // Sent after the switch, so a listener that reads the project sees the finished state.
        emit p->listStateChanged();
    }
};

} // namespace vlm::test
