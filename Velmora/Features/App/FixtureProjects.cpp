/*
 * Builds and saves `count` projects by cycling through eight kinds, where i % 8 decides the media,
 * the state and whether there is a booking. Each pass of the loop gathers media and booking first,
 * makes the project from them, then applies the state through setters and saves last, so the
 * stored project has all of it. A zero or negative count writes nothing and returns an empty list.
 */
#include "Velmora/Features/App/FixtureProjects.h"

#include <chrono>
#include <string>

namespace vlm::fixtureProjects {

std::vector<ProjectRef> write(int count) {
    static const char* names[] = {"Ada Lovelace", "Grace Hopper", "Alan Turing", "Hedy Lamarr",
                                  "Katherine Johnson", "Tim Berners-Lee", "Margaret Hamilton", "Linus Pauling"};
    std::vector<ProjectRef> projects;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 8;
        VideoSources::SourceList sources;
        // Kind 5 is the one without any video, so its list stays empty and Project::make gets a
        // null source below.
        if (kind != 5)
            sources.push_back(VideoMediaSource::make(CameraType::handcam, {}));
        if (kind % 2 == 0)
            sources.push_back(VideoMediaSource::make(CameraType::videographer, {}));
        std::shared_ptr<StillsMediaSource> stills;
        if (kind == 3 || kind == 5)
            stills = StillsMediaSource::make({});
        std::optional<Booking> booking;
        if (kind != 1 && kind != 6) {
            Booking b;
            b.id = 1000 + i;
            // The names shift by one per round of eight and take a round number from the second
            // round on: i = 10 has kind 2 and gives names[3] followed by " 2".
            b.name = std::string(names[(i / 8 + kind) % 8]) + (i >= 8 ? ' ' + std::to_string(i / 8 + 1) : "");
            b.link = "fixture-" + std::to_string(i);
            if (kind != 4)
                b.product = Product{};
            booking = b;
        }
        auto p = Project::make(sources.empty() ? nullptr : VideoSources::make(sources), StillsSourceManager::make(stills),
                               "Import " + std::to_string(i + 1), booking);
        switch (kind) {
        case 0:
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::noClips)});
            break;
        case 2:
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::shortFreefall)});
            break;
        case 3:
            p->setApproved(true);
            break;
        case 4:
            p->setApproved(true);
            // Only the start is set, so this kind stays in the middle of an upload; kind 7 sets
            // only the finish.
            p->setUploadStartedAt(std::chrono::system_clock::now());
            break;
        case 7:
            p->setApproved(true);
            p->setUploadFinishedAt(std::chrono::system_clock::now());
            break;
        default:
            p->setProjectErrors({});
            break;
        }
        if (kind == 2 || kind == 6)
            p->setFavourite(true);
        if (kind == 1)
            p->setManuallyExcludeFromTV(true);
        p->setFilmerVideographerId(kind % 3 == 0 ? std::optional<std::int64_t>(1) : std::nullopt);
        p->save();
        projects.push_back(p);
    }
    return projects;
}

} // namespace vlm::fixtureProjects
