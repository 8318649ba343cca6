/*
 * Turns facts copied from projects into the response that viewers receive. JumpFacts::of reads a
 * Project once; the other functions work on that copy and on the renders and photos found in the
 * project's folder. buildJumpsResponse passes the facts through serverJumpInfo, drops the jumps it
 * refuses, and adds poster identifiers, TV settings and the computer's id. Directory errors are
 * not reported: an unreadable folder simply yields fewer entries.
 */
#include "LocalMediaServer/JumpList.h"

#include "TYHelpers/StringHelpers.h"
#include "VLMHelpers/FilePath.h"

namespace vlm {

namespace fs = std::filesystem;

namespace {
// QUuid writes its letters in lower case, while the folders below "renders" and "photos" are
// looked up in upper case, so a path built without this could miss on a case-sensitive disk.
std::string upperUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }
} // namespace

JumpFacts JumpFacts::of(const Project& project) {
    JumpFacts f;
    f.id = project.id();
    f.booking = project.booking();
    f.hasEnoughPhotos = project.hasEnoughPhotos();
    f.processingFinishedAt = project.processingFinishedAt();
    f.excludedFromTV = project.isExcludedFromTV();
    f.listState = project.listState();
    f.hasVideoSources = project.videoSources() != nullptr;
    // The kinds on offer depend on the booking, so f.booking has to be filled before this call.
    if (f.hasVideoSources)
        f.offeredRenderTypes = project.videoSources()->availableRenderKinds(f.booking);
    if (project.renderedInfo())
        f.renderedInfoId = project.renderedInfo()->uuid;
    f.projectFolder = Project::projectFolder(project.id());
    return f;
}

std::optional<ServerJumpInfo> serverJumpInfo(const JumpFacts& facts, TvPreviewDisplay previewDisplay) {
    // Release builds have no placeholder booking: a jump without a booking is never listed.
    if (!facts.booking || !facts.hasEnoughPhotos || !facts.processingFinishedAt)
        return std::nullopt;
    const auto state = facts.listState;
    if (facts.excludedFromTV ||
        (state != ProjectListState::approved && state != ProjectListState::uploading && state != ProjectListState::uploaded))
        return std::nullopt;
    if (!facts.hasVideoSources)
        return std::nullopt;
    std::vector<RenderTypeInfo> infos;
    if (facts.renderedInfoId) {
        const fs::path renders = facts.projectFolder / "renders" / upperUuid(*facts.renderedInfoId);
        for (const auto& type : facts.offeredRenderTypes) {
            // With an error code, a check that fails counts as not rendered instead of throwing
            // out of the whole list.
            std::error_code ec;
            infos.push_back({type, fs::exists(renders / (type.id() + ".mp4"), ec)});
        }
    }
    // none_of is also true for an empty list, so a project without renderedInfoId leaves here;
    // that is what makes dereferencing it below valid.
    if (std::none_of(infos.begin(), infos.end(), [](const auto& i) { return i.rendered; }))
        return std::nullopt;
    const auto& product = facts.booking->product;
    const std::vector<RenderKind> entitled = product ? product->entitledVideos : std::vector<RenderKind>{};
    ServerJumpInfo jump;
    // Types without a file are passed on too. This has to run before infos is moved into the jump.
    for (const auto& info : infos)
        jump.renderDisplayInfo.push_back(
            RenderDisplayInfo::derived(info.renderType, info.rendered, entitled, previewDisplay));
    jump.renderTypeInfo = std::move(infos);
    jump.renderId = *facts.renderedInfoId;
    const fs::path photos = facts.projectFolder / "photos" / upperUuid(*facts.renderedInfoId);
    std::error_code ec;
    // A missing photos folder ends the loop at once; the jump is still listed, without featured
    // photos.
    for (fs::directory_iterator it(photos, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        // "A#1.JPG" is kept; "A1.jpg" (no #) and "A#1.jpeg" (other extension) are not.
        if ((ext == ".jpg" || ext == ".avif") && name.find('#') != std::string::npos)
            jump.featuredPhotos.push_back(name);
    }
    jump.preview = !facts.booking->hasPaidVideo();
    jump.name = facts.booking->name;
    jump.uuid = facts.id;
    jump.processingFinishedAt = *facts.processingFinishedAt;
    jump.preliminary = false;
    return jump;
}

std::vector<std::string> posterIds(const fs::path& postersFolder) {
    std::vector<std::string> out;
    std::error_code ec;
    // handlePoster finds a poster by hashing names in the same way, so a change to the hash or to
    // the files skipped here has to be made there too.
    for (fs::directory_iterator it(postersFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.' && isImageFileType(it->path()))
            out.push_back(text::md5String(name));
    }
    return out;
}

TVDropzoneInfo tvDropzoneInfo(const DZInfo& info) {
    return TVDropzoneInfo{info.name.value_or("???"), info.tvAutoplayVolume, info.tvManualplayVolume,
                          info.customLandscapeOutroLength, info.customPortraitOutroLength};
}

JumpsResponse buildJumpsResponse(const std::vector<JumpFacts>& projects, const DZInfo& info,
                                 const fs::path& postersFolder, const QUuid& computerId) {
    std::vector<ServerJumpInfo> jumps;
    for (const auto& facts : projects)
        if (auto jump = serverJumpInfo(facts, info.tvPreviewDisplay))
            jumps.push_back(std::move(*jump));
    return JumpsResponse(std::move(jumps), posterIds(postersFolder), tvDropzoneInfo(info), upperUuid(computerId));
}

} // namespace vlm
