/*
 * Turns videos and still images into JSON analyses by running face, body and saliency requests and
 * a set of classifiers on each frame. The constructor fills m_models with one classifier per
 * selection, and later lookups by prefix rely on that map being complete. analyseVideo samples the
 * clip, lets the thumbnailer deliver frames while a serial queue analyses them, and waits for both
 * before building the record; analyseImage is the one-frame path. Both go through analyse, which
 * holds a semaphore permit around analyseBlocking, and both end in write, so a failure or
 * cancellation before that leaves the destination untouched.
 */
#include "Mirelet/AnalysisLoader.h"

#include "Mirelet/TelemetryCue.h"
#include "Mirelet/VisionSemaphore.h"
#include "Platform/Imaging/ImageFile.h"
#include "Platform/Log/Log.h"
#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/LogTime.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/WorkGate.h"
#include "Thumbnailer/Thumbnailer.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

// The order in which a frame's classifiers run: scenes, then each camera's phase models.
std::vector<ModelSelection> classifierOrder() {
    std::vector<ModelSelection> order{{ModelType::scenes, std::nullopt}};
    // Selections without a camera are skipped, which also keeps scenes, already first in the list,
    // from running twice.
    for (const auto& s : ModelSelection::all())
        if (s.camera)
            order.push_back(s);
    return order;
}

std::string errorText(const std::exception& e) {
    return e.what();
}

} // namespace

std::filesystem::path AnalysisLoader::defaultModelFolder() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Goes up from the executable's folder to its sibling: /opt/app/bin/service gives
    // /opt/app/share/velmora/models.
    return executable.parent_path().parent_path() / "share" / "velmora" / "models";
}

std::vector<std::filesystem::path> AnalysisLoader::modelFiles(const std::filesystem::path& modelFolder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Errors end the listing instead of throwing: a folder that cannot be opened gives an empty
    // list, and one that fails midway gives the files found so far.
    for (std::filesystem::directory_iterator it(modelFolder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        // Without this test a file named just ".onnx" would count as a model, since the text after
        // its last dot is "onnx".
        if (name.empty() || name[0] == '.')
            continue;
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && name.substr(dot + 1) == modelExtension)
            files.push_back(it->path());
    }
    return files;
}

std::optional<std::string> AnalysisLoader::fingerprint(const std::filesystem::path& modelFolder) {
    std::vector<std::string> names;
    for (const auto& file : modelFiles(modelFolder))
        names.push_back(file.stem().string());
    if (names.empty())
        return std::nullopt;
    // Sorting makes the result independent of the listing order: b.onnx and a.onnx give "a_b"
    // either way. Only names enter the hash, so new contents under an old name leave the
    // fingerprint unchanged.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : "_") + name;
    return md5String(QByteArray::fromStdString(joined));
}

// Needs a non-null vision backend, which is used at once to load the models. The semaphore is not
// owned and must outlive the loader; null selects the shared one.
AnalysisLoader::AnalysisLoader(const std::filesystem::path& modelFolder, std::shared_ptr<VisionBackend> vision,
                               VisionSemaphore* semaphore)
    : m_vision(std::move(vision)), m_semaphore(semaphore ? semaphore : &VisionSemaphore::shared()) {
    for (const auto& selection : ModelSelection::all()) {
        const auto key = selection.prefix();
        std::vector<std::filesystem::path> matches;
        // A file belongs to a key when its name starts with it. Keys must therefore not be
        // prefixes of one another, or the longer key's file would also match the shorter one and
        // be refused as a duplicate.
        for (const auto& file : modelFiles(modelFolder))
            if (file.filename().string().rfind(key, 0) == 0)
                matches.push_back(file);
        if (matches.empty())
            throw Fail("No models for " + key);
        // Two files for one key would make the choice depend on the listing order; refuse instead.
        if (matches.size() > 1)
            throw Fail("More than one model for " + key + ": " + matches[0].filename().string() + ", " +
                       matches[1].filename().string());
        try {
            m_models[key] = m_vision->loadClassifier(matches[0]);
        } catch (const std::exception& e) {
            // The cause goes to the log only; the exception names just the key.
            VLM_LOGE("The model is missing " + key + ": " + errorText(e));
            throw Fail("The model is missing " + key);
        }
    }
}

std::optional<FrameAnalysis> AnalysisLoader::analyse(const Image& image, double actualSeconds, const CancellationToken& token,
                                                     TelemetryPhase phase) {
    // The permit is a local, so it is held until the analysis has returned. The token matters only
    // here: once the permit is granted, this frame's requests run to their end.
    auto permit = m_semaphore->acquire(token);
    return analyseBlocking(image, actualSeconds, phase);
}

// All or nothing: if any request or classifier throws a std::exception, the whole frame is dropped
// and the caller gets nullopt, never a partly filled record.
std::optional<FrameAnalysis> AnalysisLoader::analyseBlocking(const Image& image, double actualSeconds, TelemetryPhase phase) {
    try {
        auto faces = m_vision->detectFaceCaptureQuality(image);
        auto bodies = m_vision->detectHumanRectangles(image);
        auto saliency = m_vision->attentionSaliency(image);
        FrameCues cues;
        cues.telemetryPhase = phase;
        // The detectors run before the classifiers because the tallest face is one of their cues.
        // Faces without a capture quality count here, although they are left out of faceInfos
        // below.
        for (const auto& face : faces)
            cues.largestFaceHeight = std::max(cues.largestFaceHeight, float(face.boundingBox.height()));
        std::vector<std::pair<std::string, std::vector<ClassificationObservation>>> classifications;
        for (const auto& selection : classifierOrder()) {
            const auto key = selection.prefix();
            classifications.emplace_back(key, m_models.at(key)->classify(image, cues));
        }

        FrameAnalysis frame;
        frame.actualSeconds = actualSeconds;
        // Creates an empty list first, so a frame in which no face was found differs from one
        // whose faces were never looked for.
        frame.faceInfos.emplace();
        for (const auto& face : faces)
            if (face.captureQuality)
                frame.faceInfos->push_back({*face.captureQuality, face.boundingBox});
        // Narrowest first, so the widest person is last; equal widths keep the detector's order.
        std::stable_sort(bodies.begin(), bodies.end(), [](const CGRect& a, const CGRect& b) { return a.width() < b.width(); });
        frame.humanRects = std::move(bodies);
        // Takes the first observation as the model's label, which relies on the backend listing
        // the best one first. A model without observations gets no entry.
        for (const auto& [key, observations] : classifications)
            if (!observations.empty())
                frame.modelClassifications[key] = {observations.front().identifier, observations.front().confidence};
        // The hotspot needs only a saliency observation, while the rectangle also needs a salient
        // object, so a frame can have the first without the second.
        if (!saliency.empty()) {
            if (!saliency.front().salientObjects.empty())
                frame.saliencyRect = saliency.front().salientObjects.front();
            frame.saliencyHotspot = saliency.front().heatMap.hottestPoint();
        }
        return frame;
    } catch (const std::exception& e) {
        VLM_LOGE("classification failed: " + errorText(e));
        return std::nullopt;
    }
}

std::vector<double> AnalysisLoader::samplingTimes(double durationSeconds) {
    std::vector<double> times;
    // The end is exclusive: with the 0.5 s interval, 1.2 s gives 0, 0.5 and 1.0, but 1.0 s gives
    // only 0 and 0.5. A zero or negative duration gives no times.
    for (int i = 0; i * ClipAnalysis::interval < durationSeconds; ++i)
        times.push_back(i * ClipAnalysis::interval);
    return times;
}

void AnalysisLoader::analyseVideo(const std::filesystem::path& video, const std::filesystem::path& destination,
                                  const Progress& onProgress, const CancellationToken& token) {
    logTime("Analysed " + video.filename().string(), [&] {
        std::optional<MediaAsset> asset;
        try {
            asset = MediaAsset::load(video);
        } catch (const MediaAsset::Fail& e) {
            // The media layer's reason names the file and says it is cut short or damaged, as the render
            // service and the clip tool say it.
            throw AnalysisError(AnalysisError::Case::unableToGetValidClipDuration, e.what());
        }
        const MediaTime duration = asset->duration();
        // Written as a negated comparison so that NaN is refused too; "<= 0" would let it through.
        if (!duration.isValid() || !(duration.toSeconds() > 0))
            throw AnalysisError(AnalysisError::Case::unableToGetValidClipDuration);
        const auto times = samplingTimes(duration.toSeconds());
        // Only a scene model that reads the telemetry types by it; the analysis says so by keeping the moments.
        const auto moments = m_models.at(ModelSelection{ModelType::scenes, std::nullopt}.prefix())->takesTelemetry()
                                 ? readTelemetryMoments(video)
                                 : std::nullopt;

        Thumbnailer thumbnailer(video, FrameAnalysis::thumbSize, duration, true);
        // Asks for the frame at each sampling time itself rather than a nearby one.
        thumbnailer.setTolerance(0);
        thumbnailer.setTimes(times);
        // Each frame is analysed on a thread of its own while the grabber decodes the next ones, so the two
        // halves of a frame's work overlap; the gate keeps the grabber at most two frames ahead.
        std::vector<FrameAnalysis> records;
        // Like records, changed only by work on the serial queue and read here after
        // gate.waitAll(), so neither needs a lock. The stop state does, because the grabber's
        // callback and the queue both use it.
        std::size_t handled = 0;
        std::mutex stopping;
        std::exception_ptr stopped; // under stopping
        // The first error wins: a cancellation noticed after a frame has failed does not replace
        // that failure.
        auto stop = [&](std::exception_ptr e) {
            std::lock_guard lock(stopping);
            if (!stopped)
                stopped = std::move(e);
        };
        auto isStopped = [&] {
            std::lock_guard lock(stopping);
            return bool(stopped);
        };
        WorkGate gate(2);
        auto analyseOne = [&](FrameGrabber::Result& result) {
            // Frames still queued when the run stops are passed over, without a record or a
            // progress report.
            if (isStopped())
                return;
            if (token.isCancelled())
                return stop(std::make_exception_ptr(CancellationError()));
            if (result.image && !result.image->isEmpty()) {
                auto& picture = *result.image;
                // The decoded frame's own time is preferred, since it can differ from the
                // requested one; the requested time is the fallback.
                const double seconds =
                    picture.time.isValid() ? picture.time.toSeconds() : result.requestedTime.toSeconds();
                // The matrix only points into the picture's pixels, so the result must stay alive
                // until analyse returns. The row size is passed because rows may be padded.
                cv::Mat pixels(picture.height, picture.width, CV_8UC4, picture.pixels.data(),
                               std::size_t(picture.bytesPerRow()));
                if (auto record = analyse(Image(pixels), seconds, token, telemetryPhase(moments, seconds)))
                    records.push_back(std::move(*record));
            }
            // Frames without an image or a record count as well, so progress still reaches 1: with
            // four times and one missing frame it goes 0.25, 0.5, 0.75, 1.
            ++handled;
            if (onProgress)
                onProgress(float(handled) / float(times.size()));
        };
        // Declared after everything its work captures by reference, so it is destroyed before
        // them.
        SerialQueue analysing("frame analysis");
        const bool sequence = thumbnailer.imageSequence([&](FrameGrabber::Result&& result) {
            if (token.isCancelled()) {
                stop(std::make_exception_ptr(CancellationError()));
                return false;
            }
            if (isStopped())
                return false;
            // Entered before the frame is queued, and left when its analysis ends, so a slow
            // analysis holds back decoding and bounds the number of pictures in memory.
            gate.enter();
            // This callback returns before the frame is analysed, so the result moves into shared
            // storage that the queued work keeps alive.
            auto frame = std::make_shared<FrameGrabber::Result>(std::move(result));
            analysing.async([&, frame] {
                // Nothing may escape this block: the error is kept for the calling thread, and
                // gate.leave() below must run or waitAll() would never return.
                try {
                    analyseOne(*frame);
                } catch (...) {
                    stop(std::current_exception());
                }
                gate.leave();
            });
            return true;
        });
        // Must come before any exit below: queued work refers to these locals, and records and
        // stopped are read without a lock from here on.
        gate.waitAll();
        if (!sequence)
            throw AnalysisError(AnalysisError::Case::unableToGetThumbnails);
        if (stopped)
            std::rethrow_exception(stopped);
        // Catches a cancellation that arrived after the last frame, so that no file is written for
        // it.
        token.throwIfCancelled();

        std::optional<CGSize> sourceAspectRatio;
        if (auto track = asset->firstTrack(MediaType::video))
            sourceAspectRatio = track->naturalSize;
        // Single failed frames are tolerated: one record out of ten is enough for an analysis,
        // none is an error.
        if (records.empty() && !times.empty())
            throw AnalysisError(AnalysisError::Case::noFramesAnalysed);
        write(ClipAnalysis(std::move(records), sourceAspectRatio, moments).toJson(), destination);
    });
}

void AnalysisLoader::analyseImage(const std::filesystem::path& image, const std::filesystem::path& destination,
                                  const CancellationToken& token) {
    ImageReadOptions options;
    // Uses the thumbnail width as the limit, so stills reach the models at a size like that of
    // video frames.
    options.maxPixelSize = FrameAnalysis::thumbSize.width;
    options.applyOrientation = true;
    auto picture = ImageFile::read(image, options);
    if (!picture || picture->isNull())
        throw AnalysisError(AnalysisError::Case::unableToLoadImage);
    // A still has no timeline, so its time is 0 and its telemetry phase stays unknown.
    auto record = analyse(*picture, 0, token);
    if (!record)
        throw AnalysisError(AnalysisError::Case::unableToAnalyseImage);
    write(record->toJson(), destination);
}

void AnalysisLoader::write(const nlohmann::json& analysis, const std::filesystem::path& destination) {
    try {
        // Serialising is inside the try because dump throws on text that is not valid UTF-8; that
        // too then reaches the caller as unableToWriteAnalysis.
        const auto text = analysis.dump(2);
        std::filesystem::create_directories(destination.parent_path());
        writeFileAtomically(destination, QByteArray::fromStdString(text));
    } catch (const std::exception& e) {
        VLM_LOGE("Failed to write ClipAnalysis: " + errorText(e));
        throw AnalysisError(AnalysisError::Case::unableToWriteAnalysis);
    }
}

} // namespace vlm
