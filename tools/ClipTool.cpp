// vlm-clip FILE...: prints the clip the application makes of each file (duration, size, orientation), the
// tracks the media probe sees, and the camera information a video source would read from it, for checking
// camera files by hand. A file that gives no clip prints the reason logged by the clip model.
#include "Platform/Log/Log.h"
#include "Platform/Media/MediaAsset.h"
#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "tools/AwaitTask.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <cstdio>
#include <memory>

namespace {

// Indents each log line so that it reads as part of the file being reported; main() registers it
// for every level.
class StdoutLogger : public vlm::log::Logger {
public:
    void write(const vlm::log::Message& message) override { std::fputs(("  log: " + message.text + "\n").c_str(), stdout); }
};

using vlm::tools::await;
using vlm::tools::finished;

const char* typeName(vlm::MediaType type) {
    switch (type) {
    case vlm::MediaType::video: return "video";
    case vlm::MediaType::audio: return "audio";
    case vlm::MediaType::timecode: return "timecode";
    case vlm::MediaType::data: return "data";
    case vlm::MediaType::subtitle: return "subtitle";
    case vlm::MediaType::other: return "other";
    }
    return "other";
}

std::string orientationText(std::optional<vlm::Orientation> o) {
    return o ? std::string(vlm::enumText(*o)) : "none";
}

// Lists every track the probe finds, leaving out the details a track does not have. A file that
// cannot be probed gives one line with the reason, and the exception stops here so that the next
// file still gets its turn.
void printTracks(const std::filesystem::path& path) {
    try {
        const auto asset = vlm::MediaAsset::loadAllowingCutShort(path);
        if (asset.isCutShort())
            std::printf("  probe: the boxes do not end at the end of the file (stray bytes or cut short)\n");
        for (const auto& t : asset.tracks()) {
            std::string line = fmt::format("  track {}: {} \"{}\" {}", t.index, typeName(t.type), t.codecTag,
                                           t.codecName.empty() ? "-" : t.codecName);
            if (t.timeRange.isValid())
                line += fmt::format(", {:.3f}-{:.3f} s", t.timeRange.start.toSeconds(), t.timeRange.end().toSeconds());
            if (t.naturalSize)
                line += fmt::format(", {}x{}", t.naturalSize->width, t.naturalSize->height);
            if (t.nominalFrameRate)
                line += fmt::format(", {:.3f} fps", *t.nominalFrameRate);
            if (!t.pixelFormat.empty())
                line += ", " + t.pixelFormat;
            if (t.sampleRate > 0)
                line += fmt::format(", {} Hz, {} channels", t.sampleRate, t.channelCount);
            if (t.sampleCount > 0)
                line += fmt::format(", {} samples", t.sampleCount);
            std::printf("%s\n", line.c_str());
        }
    } catch (const std::exception& e) {
        std::printf("  probe: %s\n", e.what());
    }
}

// Returns false when no clip could be made, which main() counts towards the exit code; the tracks
// are printed in both cases.
bool printClip(const std::filesystem::path& given) {
    std::error_code ec;
    // Made absolute because a bare "A.MP4" has no parent path, and two levels of parents are
    // needed below.
    const auto path = std::filesystem::absolute(given, ec);
    std::printf("%s\n", path.string().c_str());
    // The clip model finds files as <imports>/<folder>/<file>.
    vlm::Dependencies::Override<vlm::ImportFolderProviderKey> imports{
        std::make_shared<vlm::FixedFolderProvider>(path.parent_path().parent_path())};
    // For /media/Jump/A.MP4 the imports folder above is /media, and the file is named by folder
    // "Jump" and file "A.MP4".
    auto file = vlm::ImportFile::make(path.parent_path().filename().string(), path.filename().string());
    auto clip = await(vlm::Clip::createAsync(file));
    if (!clip) {
        std::printf("  no clip\n");
        printTracks(path);
        return false;
    }
    // The orientation is read after the clip is made; wait for it as the application would.
    if (!clip->orientation())
        await(finished(clip->refreshOrientation()));
    const auto size = clip->resolution();
    // The c_str() pointers come from temporaries that live until the end of this whole call, so
    // the strings need no variables of their own.
    std::printf("  clip: duration %.3f s (%s), size %s, orientation %s, track orientation %s, type %s%s\n",
                clip->duration().toSeconds(), clip->duration().debugString().c_str(),
                size ? fmt::format("{}x{}", size->width, size->height).c_str() : "none",
                orientationText(clip->orientation()).c_str(), orientationText(clip->trackPreferredOrientation()).c_str(),
                std::string(vlm::enumText(clip->type())).c_str(), clip->missing() ? ", missing" : "");
    printTracks(path);
    // A source with this single clip; its camera type is fixed to handcam whatever the file holds.
    // cameraInfo() is read only after getCameraInfo() has finished.
    auto source = vlm::VideoMediaSource::make(vlm::CameraType::handcam, {clip});
    await(finished(source->getCameraInfo()));
    const auto info = source->cameraInfo();
    // Brand, model and display text may each be absent, even when info itself is there.
    std::printf("  camera: %s %s, %s\n", info && info->brand ? info->brand->c_str() : "unknown brand",
                info && info->model ? info->model->c_str() : "unknown model",
                info ? info->displayText().value_or("unknown size and rate").c_str() : "no information");
    return true;
}

} // namespace

constexpr const char* kUsage = "usage: vlm-clip FILE...";

int main(int argc, char** argv) {
    // A value here is the exit code to end with at once; without one the files are processed.
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc < 2) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    // Must exist before the first printClip(), because await() processes events through it.
    QCoreApplication app(argc, argv);
    auto logger = std::make_shared<StdoutLogger>();
    vlm::log::Dispatcher::shared().addLogger(logger, vlm::log::Level::all);
    int failed = 0;
    // One file without a clip does not stop the others: with one of three giving no clip, failed
    // is 1 and so is the exit code. A call without files ends with 2 above.
    for (int i = 1; i < argc; ++i)
        failed += printClip(argv[i]) ? 0 : 1;
    // Flushed while the logger is still registered, so pending messages reach stdout.
    vlm::log::Dispatcher::shared().flush();
    vlm::log::Dispatcher::shared().removeLogger(logger);
    return failed == 0 ? 0 : 1;
}
