/*
 * Awaits a video scan and then an audio scan of each clip in turn, so the next clip starts only
 * when both tracks of the current one are done. The regions found go two ways: track by track into
 * the clip's report, and joined into one list from which censor ranges are added to the clip.
 * Whether any of those ranges were new later decides over the project's approval. A project
 * without video sources gives an empty list and no progress calls.
 */
#include "Velmora/Features/MediaIntegrity/MediaIntegrityChecker.h"

#include "Platform/Log/Log.h"
#include "Velmora/Features/MediaIntegrity/TrackScanner.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <fmt/format.h>

#include <filesystem>

namespace vlm {

namespace fs = std::filesystem;

QCoro::Task<ClipList> MediaIntegrityChecker::validateTracks(ProjectRef project, Progress onProgress,
                                                            CancellationToken token) const {
    const auto& sources = project->videoSources();
    const ClipList clips = sources ? sources->allClips() : ClipList{};

    ClipList damaged;
    std::size_t newRanges = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ClipRef clip = clips[i];
        if (onProgress)
            onProgress(clip, i, clips.size());
        const fs::path path = clip->file()->path();
        const std::string name = path.stem().string();
        // With an error_code the lookup returns false on an error instead of throwing, so a path
        // that cannot be examined is also treated as missing.
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            // Nothing was read, so nothing can be called clean.
            VLM_LOGE("Track validation: " + name + " - file missing, not scanned");
            clip->setIntegrityReport(ClipIntegrityReport{{}, {}, true});
            continue;
        }
        const TrackScanner video(path, MediaType::video);
        auto videoScan = video.scan(token);
        auto videoRegions = co_await std::move(videoScan);
        const TrackScanner audio(path, MediaType::audio);
        auto audioScan = audio.scan(token);
        auto audioRegions = co_await std::move(audioScan);

        const ClipIntegrityReport report{videoRegions, audioRegions};
        clip->setIntegrityReport(report);
        if (report.isClean())
            continue;
        std::vector<CorruptRegion> all = videoRegions;
        all.insert(all.end(), audioRegions.begin(), audioRegions.end());
        const auto added = clip->addCensorRanges(CorruptRegion::censorRanges(CorruptRegion::merged(all, 0)));
        newRanges += added.size();
        VLM_LOGE(fmt::format("Track validation: {}\n{}\ncensored {} new range(s)", name, report.summary(),
                             added.size()));
        damaged.push_back(clip);
    }

    // Clips with a missing file are not in this list, so on their own they neither touch the
    // approval nor ask for a save.
    if (!damaged.empty()) {
        // Damage already censored on an earlier run changes none of the edits that were approved.
        if (project->approved() && newRanges > 0) {
            VLM_LOGW("Track validation: un-approving " + project->name() + " - damaged media found after approval");
            project->setApproved(false);
        }
        if (project->didInit())
            project->requestSave();
    }
    co_return damaged;
}

} // namespace vlm
