/*
 * Turns a composition into a movie file in one coroutine. exportTo() builds the composition on a
 * queue of its own, sets up a session through makeExportSession, hooks in whichever filter the
 * constructor was given and then awaits the export. Progress watching is opened just before that
 * wait and closed after it, on success and failure alike. The filter object is shared with the
 * session's callbacks, which hold it by shared pointer.
 */
#include "Rendering/MixingExporter.h"

#include "Platform/Log/Log.h"
#include "Rendering/CompressionSettings.h"
#include "TYHelpers/LogTime.h"
#include "TYHelpers/SerialQueue.h"

#include <fmt/format.h>

#include <filesystem>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vlm {

namespace fs = std::filesystem;

std::shared_ptr<SDAVAssetExportSession> makeExportSession(std::shared_ptr<const MediaComposition> asset,
                                                          const RenderFormat& renderFormat) {
    // The settings first: a format without them fails before any session exists.
    VideoEncoding video = renderVideoEncoding(renderFormat);
    auto session = std::make_shared<SDAVAssetExportSession>(std::move(asset));
    session->shouldOptimizeForNetworkUse = true;
    session->audioSettings = renderAudioEncoding();
    session->videoSettings = std::move(video);
    return session;
}

// An empty filter is allowed here and means the frames are exported without one; exportTo() tests
// for it.
MixingExporter::MixingExporter(std::shared_ptr<Composition> composition, FrameImageFilter imageFilter,
                               std::string label)
    : m_composition(std::move(composition)), m_imageFilter(std::move(imageFilter)), m_label(std::move(label)) {}

MixingExporter::MixingExporter(std::shared_ptr<Composition> composition, FramePlaneFilter planeFilter,
                               std::string label, std::string filterKey)
    : m_composition(std::move(composition)), m_planeFilter(std::move(planeFilter)), m_label(std::move(label)),
      m_filterKey(std::move(filterKey)) {}

MixingExporter::~MixingExporter() = default;

QCoro::Task<void> MixingExporter::exportTo(fs::path output, ProgressHandler progress) {
    if (isCancelled())
        throw CancellationError();
    // Building reads every clip's header: off the main thread.
    auto builder = std::make_shared<SerialQueue>("MixingExporterBuild");
    // The queue's task holds its own pointer to the composition and not this exporter, so the
    // build does not depend on the exporter's lifetime.
    auto composition = m_composition;
    auto build = builder->run([composition] { return composition->build(); });
    const Composition::Details details = co_await std::move(build);

    auto session = makeExportSession(details.composition, m_composition->renderFormat());
    setActiveExporter(session);
    // A bare file name such as movie.mp4 has an empty parent path, so the working folder stands in
    // for it.
    fs::create_directories(output.parent_path().empty() ? fs::path(".") : output.parent_path());
    session->outputURL = output;
    session->outputFileType = "mp4";
    session->videoComposition = details.videoComposition;
    session->audioMix = details.audioMix;
    if (m_imageFilter || m_planeFilter) {
        // Each constructor sets just one of the two filters, so this picks the one that can be
        // there. Both kinds get the composition's colour range.
        auto filter = m_planeFilter
                          ? std::make_shared<CIFrameFilter>(m_planeFilter, m_composition->colourProcessableRange())
                          : std::make_shared<CIFrameFilter>(m_imageFilter, m_composition->colourProcessableRange());
        // A plane step takes the compositor's frames unconverted, and the encoder takes the step's.
        if (m_planeFilter)
            session->videoInputSettings = AV_PIX_FMT_YUV420P;
        session->videoFrameFilter = [filter](const AVFrame* source, AVFrame* destination, const MediaTime& time) {
            return filter->filter(source, destination, time);
        };
        // Only a time at which the filter draws gets the key, so a frame it leaves alone is not
        // marked as having had the step.
        if (m_planeFilter && !m_filterKey.empty())
            session->videoFrameFilterKey = [filter, key = m_filterKey](const MediaTime& time) {
                return filter->drawsAt(time) ? key : std::string();
            };
    }
    const double duration = details.composition->duration().toSeconds();

    beginWatching(m_label, duration, std::move(progress));
    // The error is kept instead of being thrown on at once, because endWatching() and the log of
    // finished frames have to come first whether the export succeeded or not.
    std::exception_ptr failure;
    try {
        auto exporting = asyncExport(session);
        auto timed = logTimeAsync("Exporting [" + m_label + "]", std::move(exporting));
        co_await std::move(timed);
    } catch (...) {
        failure = std::current_exception();
    }
    endWatching();
    if (session->framesFoundFinished() > 0)
        VLM_LOGI(fmt::format("Finished frames [{}]: {} of {} frames written were finished already, by another render "
                             "or for an earlier frame",
                             m_label, session->framesFoundFinished(), session->framesWritten()));
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vlm
