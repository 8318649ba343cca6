// The jump list built from the application's projects: which finished, approved jumps may be shown, which of
// their renders exist and what a viewer may do with each, featured photos, posters and the dropzone's TV
// settings. The facts of a project are read on the main thread (where projects live); the decision is plain.
#pragma once

#include "DZInfo/DZInfo.h"
#include "LocalMediaServer/VidServer.h"
#include "VLMAPI/Booking.h"
#include "Velmora/Models/Project/Project.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

// What the list needs to know of one project.
struct JumpFacts {
    QUuid id;
    std::optional<Booking> booking;
    bool hasEnoughPhotos = false;
    std::optional<std::chrono::system_clock::time_point> processingFinishedAt;
    bool excludedFromTV = false;
    ProjectListState listState = ProjectListState::inProgress;
    bool hasVideoSources = false;
    std::vector<RenderType> offeredRenderTypes;
    std::optional<QUuid> renderedInfoId;
    std::filesystem::path projectFolder;

    // Main thread.
    static JumpFacts of(const Project& project);
};

// None when the jump is not to be listed.
std::optional<ServerJumpInfo> serverJumpInfo(const JumpFacts& facts, TvPreviewDisplay previewDisplay);
// Poster identifiers: the MD5 of each image file's name in the folder, in listing order.
std::vector<std::string> posterIds(const std::filesystem::path& postersFolder);
TVDropzoneInfo tvDropzoneInfo(const DZInfo& info);
JumpsResponse buildJumpsResponse(const std::vector<JumpFacts>& projects, const DZInfo& info,
                                 const std::filesystem::path& postersFolder, const QUuid& computerId);

} // namespace vlm
