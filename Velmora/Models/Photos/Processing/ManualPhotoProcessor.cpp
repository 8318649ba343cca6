/*
 * Turns a set of still-camera photos into a finished photo folder. process() loads a record per
 * file into m_photos, then the later steps refine those records in place: timeline, freefall span,
 * thinning, marks and writing. m_photos stays in file-name order throughout, and each record's
 * index is its position there, which the freefall search relies on. Capture dates are read and
 * pictures written on worker pools, from copies of what they need. The result is the exit time,
 * when a freefall span was found.
 */
#include "Velmora/Models/Photos/Processing/ManualPhotoProcessor.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "Platform/Imaging/ImageFile.h"
#include "Platform/Log/Log.h"
#include "Velmora/Models/Photos/Processing/GeneratedPhotoExtractor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace vlm {

namespace {
using PhotoRef = std::shared_ptr<ManualPhoto>;

// A photo without a scene compares unequal to both values and so counts as not freefall.
bool isFreefallScene(const std::optional<ClassificationType>& scene) {
    return scene == ClassificationType::handcamFreefall || scene == ClassificationType::videographerFreefall;
}

float faceOf(const PhotoRef& p) { return p->faceQuality; }

// Keeps the best face of every run of `step` photos; featured photos are never skipped.
void thin(const std::vector<PhotoRef>& photos, std::size_t step) {
    // Besides having nothing to thin, a step of 0 would keep the loop below from advancing.
    if (step <= 1)
        return;
    for (std::size_t start = 0; start < photos.size(); start += step) {
        const std::vector<PhotoRef> chunk(photos.begin() + std::ptrdiff_t(start),
                                          photos.begin() + std::ptrdiff_t(std::min(photos.size(), start + step)));
        const auto best = bestByFace(chunk, faceOf);
        for (const auto& p : chunk)
            if (p != best && !p->featured)
                p->skip = true;
    }
}

const char* text(bool b) { return b ? "true" : "false"; }
} // namespace

// A null progress is replaced by an empty one, so later code can use it unchecked. The branding is
// made from the member, as the parameter has been moved from; m_renderConfig must therefore be
// declared before m_branding.
ManualPhotoProcessor::ManualPhotoProcessor(std::vector<ImportFileRef> files, std::optional<ImageRenderConfig> renderConfig,
                                           std::filesystem::path destination, std::shared_ptr<TYProgress> progress,
                                           CancellationToken token)
    : m_files(std::move(files)), m_renderConfig(std::move(renderConfig)), m_destination(std::move(destination)),
      m_progress(progress ? std::move(progress) : TYProgress::make(0, 0)), m_token(std::move(token)),
      m_branding(PhotoBranding::current(m_renderConfig)) {}

// Names come without the file extension and are built from the records' present fields, so they
// match the written files only once process() has settled those fields.
std::set<std::string> ManualPhotoProcessor::qrCodeFiles() const {
    std::set<std::string> out;
    for (const auto& p : m_photos)
        if (p->clipType == ClipType::qrCode)
            out.insert(p->photoFilename());
    return out;
}

QCoro::Task<std::optional<ClipTime>> ManualPhotoProcessor::process() {
    std::error_code ignored;
    // Clearing the folder also takes away an earlier run's completion marker before new work
    // starts. A failure here is ignored, whereas create_directories() throws if the folder cannot
    // be made.
    std::filesystem::remove_all(m_destination, ignored);
    std::filesystem::create_directories(m_destination);
    if (!m_branding.logo)
        touchFile(m_destination / noLogoMarker);

    auto load = loadPhotos();
    co_await std::move(load);
    auto times = assignTimes();
    co_await std::move(times);
    makeTimesUnique();
    classifyFreefall();
    // The type is known only after classifyFreefall(), so freefall photos switch to their freefall
    // scores here. This must come before thinning and marking, which read faceQuality and
    // centered.
    for (const auto& p : m_photos) {
        if (p->clipType != ClipType::freefall)
            continue;
        std::printf("Time: %s\nCentered: %s -> %s\nFQ: %s -> %s\n", fmt::format("{}", p->requestedSeconds).c_str(),
                    text(p->centered), text(p->freefallCentered), fmt::format("{}", p->faceQuality).c_str(),
                    fmt::format("{}", p->freefallFaceQuality).c_str());
        p->centered = p->freefallCentered;
        p->faceQuality = p->freefallFaceQuality;
    }
    std::fflush(stdout);
    skipIfTooMany();
    markFeatured();
    markMerchStore();
    auto write = writeAll();
    co_await std::move(write);
    // writeAll() throws on cancellation and on failed writes, so the marker is not reached in
    // those cases.
    m_token.throwIfCancelled();
    touchFile(m_destination / photosGeneratedMarker);
    co_return m_exit;
}

// Awaits the files one after another. Both the plain and the freefall scores are stored, because
// the photo's type is not yet known. A photo without an analysis keeps its defaults: no scene,
// face scores 0 and centred.
QCoro::Task<void> ManualPhotoProcessor::loadPhotos() {
    std::vector<PhotoRef> photos;
    for (const auto& file : m_files) {
        auto photo = std::make_shared<ManualPhoto>();
        photo->importFile = file;
        photo->path = file->path();
        auto qr = file->loadQrCode(true);
        const auto code = co_await std::move(qr);
        photo->clipType = code ? ClipType::qrCode : ClipType::undetermined;
        auto analyse = file->loadImageAnalysis();
        const FrameAnalysisRef analysis = co_await std::move(analyse);
        if (analysis) {
            photo->scene = analysis->probableScene();
            photo->centered = analysis->isCentered(false);
            photo->freefallCentered = analysis->isCentered(true);
            photo->faceQuality = analysis->faceQuality(false, false, std::nullopt);
            photo->freefallFaceQuality = analysis->faceQuality(false, true, std::nullopt);
            if (const auto heads = analysis->headCount())
                photo->headCount = *heads;
        }
        photos.push_back(std::move(photo));
    }
    // The indexes are given after sorting, so they follow the file names; equal names keep their
    // import order.
    std::stable_sort(photos.begin(), photos.end(),
                     [](const PhotoRef& a, const PhotoRef& b) { return a->importFile->fileName() < b->importFile->fileName(); });
    for (std::size_t i = 0; i < photos.size(); ++i)
        photos[i]->index = std::int64_t(i);
    m_photos = std::move(photos);
}

// Turns capture dates into seconds from the earliest one, never running backwards in file order.
// Dates 1000, 1010, none, 1005 become 0, 10, 10.3 and 35.3.
std::vector<double> ManualPhotoProcessor::timeline(const std::vector<std::optional<double>>& dates) {
    std::vector<double> present;
    for (const auto& d : dates)
        if (d)
            present.push_back(*d);
    std::vector<double> out(dates.size(), 0.0);
    // With no dates at all every time is 0, and makeTimesUnique() then moves the photos apart.
    if (present.empty())
        return out;
    std::sort(present.begin(), present.end());
    const double median = present[present.size() / 2];
    // Limits each date to one day either side of the median, so a single camera with a wrong clock
    // cannot stretch the timeline by years.
    const auto clamp = [&](double d) { return std::clamp(d, median - 86400, median + 86400); };
    double start = clamp(present.front());
    for (const double d : present)
        start = std::min(start, clamp(d));
    double last = 0;
    double offset = 0;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // A photo without a date is placed 0.3 s after its predecessor.
        if (!dates[i]) {
            last += 0.3;
            out[i] = last;
            continue;
        }
        const double t = clamp(*dates[i]) - start;
        double c = offset + t;
        // The clock went back, as when a second camera's files follow. From here on the photos are
        // shifted to begin 20 s after the last one: in the example offset becomes 30.3, and the
        // photo's own 5 s give 35.3.
        if (c < last) {
            offset = last + 20;
            c = t + offset;
        }
        out[i] = c;
        last = c;
    }
    return out;
}

QCoro::Task<void> ManualPhotoProcessor::assignTimes() {
    std::vector<std::filesystem::path> paths;
    for (const auto& p : m_photos)
        paths.push_back(p->path);
    // The worker gets its own copy of the paths and does not touch m_photos. It returns one entry
    // per path in the same order, empty ones included, so that times[i] belongs to m_photos[i].
    auto read = runOnPool(photoGrabPool(), [paths] {
        std::vector<std::optional<double>> dates;
        for (const auto& path : paths)
            dates.push_back(photoCaptureDate(path));
        return dates;
    });
    const auto dates = co_await std::move(read);
    const auto times = timeline(dates);
    for (std::size_t i = 0; i < m_photos.size(); ++i)
        m_photos[i]->requestedSeconds = times[i];
}

// Compares the times as photoTimeField() writes them, so two different times with the same text
// also count as a clash. The later photo moves on in steps of 0.1 s until its text is free.
void ManualPhotoProcessor::makeTimesUnique() {
    std::set<std::string> used;
    for (const auto& p : m_photos) {
        while (used.count(photoTimeField(p->requestedSeconds)))
            p->requestedSeconds += 0.1;
        used.insert(photoTimeField(p->requestedSeconds));
    }
}

// Finds the first freefall photo and then the first one after that phase, and marks the span
// between them. Photos without a scene are left out of the search but are still classified by
// their index. If no end is found, no photo becomes freefall, though the first freefall time stays
// set.
void ManualPhotoProcessor::classifyFreefall() {
    std::vector<PhotoRef> withScene;
    for (const auto& p : m_photos)
        if (p->scene)
            withScene.push_back(p);
    const auto ff = findPhaseTransition(withScene, 10, [](const PhotoRef& p) { return isFreefallScene(p->scene); });
    if (ff) {
        m_firstFreefallTime = (*ff)->requestedSeconds;
        const auto ffIndex = (*ff)->index;
        // The index test keeps the ordinary photos before the jump from being taken for its end.
        const auto post = findPhaseTransition(withScene, 10, [&](const PhotoRef& p) {
            return p->index > ffIndex && !isFreefallScene(p->scene);
        });
        if (post) {
            const auto postIndex = (*post)->index;
            m_exit = ClipTime{StillsCameraType::manual, int(freefallClipIndex), *m_firstFreefallTime};
            for (const auto& p : m_photos) {
                const bool inRange = ffIndex <= p->index && p->index <= postIndex;
                // Photos up to a minute before the first freefall one count as freefall too. With
                // that one at index 20 and 300 s and the end at index 60, a photo at index 15 and
                // 250 s is included, while one at index 5 and 100 s is not. The photo at the end
                // index itself is included.
                const bool freefall =
                    p->requestedSeconds > *m_firstFreefallTime - 60 ? p->index <= postIndex : inRange;
                if (freefall) {
                    p->clipType = ClipType::freefall;
                    p->clipIndex = freefallClipIndex;
                }
                if (p->index > postIndex)
                    p->clipIndex = postFreefallClipIndex;
            }
        }
    }
    // QR code photos keep their type; what is still undetermined becomes regular.
    for (const auto& p : m_photos)
        if (p->clipType == ClipType::undetermined)
            p->clipType = ClipType::regular;
}

// Thins large sets, freefall about half as strongly. For 600 photos n is 4: one in 4 of the others
// stays and one in 2 of freefall. For 300 n is 2, which halves the others and leaves freefall
// whole; from 250 to 299 n is 1 and nothing is dropped.
void ManualPhotoProcessor::skipIfTooMany() {
    if (m_photos.size() < 250)
        return;
    const std::size_t n = m_photos.size() / 150;
    std::vector<PhotoRef> others;
    std::vector<PhotoRef> freefall;
    for (const auto& p : m_photos)
        (p->clipType == ClipType::freefall ? freefall : others).push_back(p);
    thin(others, n);
    thin(freefall, std::size_t(std::ceil(double(n) * 0.5)));
    // Brings back all freefall photos within 10 s of the first one, so the exit stays complete.
    if (m_firstFreefallTime)
        for (const auto& p : freefall)
            if (std::abs(p->requestedSeconds - *m_firstFreefallTime) < 10)
                p->skip = false;
    const auto kept = std::count_if(m_photos.begin(), m_photos.end(), [](const PhotoRef& p) { return !p->skip; });
    VLM_LOGI(fmt::format("Photo count {} -> {}", m_photos.size(), kept));
}

// Features one photo in each run of six, the last run possibly shorter: 13 photos give three.
// Without a face score above zero the middle photo of the run is taken.
void ManualPhotoProcessor::markFeatured() {
    for (std::size_t start = 0; start < m_photos.size(); start += 6) {
        const std::vector<PhotoRef> chunk(m_photos.begin() + std::ptrdiff_t(start),
                                          m_photos.begin() + std::ptrdiff_t(std::min(m_photos.size(), start + 6)));
        const auto best = bestByFace(chunk, faceOf);
        if (best->faceQuality > 0)
            best->featured = true;
        else
            chunk[chunk.size() / 2]->featured = true;
    }
}

// Marks at most one centred freefall photo. The last freefall photo serves as the end of the
// window: with the first at 100 s and the last at 150 s, 110 to 147 is searched.
void ManualPhotoProcessor::markMerchStore() {
    if (!m_firstFreefallTime)
        return;
    const double from = *m_firstFreefallTime + 10;
    std::vector<PhotoRef> freefall;
    for (const auto& p : m_photos)
        if (p->clipType == ClipType::freefall)
            freefall.push_back(p);
    // Also covers a freefall start without an end, where no photo was given the freefall type;
    // back() below needs at least one.
    if (freefall.empty())
        return;
    const double to = freefall.back()->requestedSeconds - 3;
    if (!(to > from))
        return;
    std::vector<PhotoRef> candidates;
    for (const auto& p : freefall)
        if (p->requestedSeconds >= from && p->requestedSeconds <= to && p->centered)
            candidates.push_back(p);
    const auto pick = merchStoreChoice(candidates, faceOf, [](const PhotoRef& p) { return p->headCount; });
    if (pick)
        pick->merchStore = true;
}

// Builds the list of jobs here, then reads, finishes and saves the pictures on the pools. Failures
// are gathered rather than ending the work, so the other photos are still written before Fail is
// thrown.
QCoro::Task<void> ManualPhotoProcessor::writeAll() {
    m_progress->setRequired(std::int64_t(m_photos.size()));
    const std::optional<ImageProcessor> processor =
        m_renderConfig ? std::optional<ImageProcessor>(ImageProcessor::pic(*m_renderConfig)) : std::nullopt;
    struct Job {
        std::filesystem::path source;
        std::filesystem::path target;
        bool freefall;
    };
    const auto format = currentPhotoFormat();
    std::vector<Job> jobs;
    std::vector<std::filesystem::path> freefallSources;
    for (const auto& p : m_photos) {
        // Skipped photos count here too, so the orientation is judged over the whole freefall.
        if (p->clipType == ClipType::freefall)
            freefallSources.push_back(p->path);
        if (!p->skip)
            jobs.push_back({p->path, m_destination / (p->photoFilename() + "." + fileExtension(format)),
                            p->clipType == ClipType::freefall});
    }
    // Shared with the worker, which fills them; they are read here once it has finished.
    auto failures = std::make_shared<std::vector<std::string>>();
    auto firstFailureCode = std::make_shared<int>(0);
    auto write = runOnPool(photoGrabPool(), [jobs = std::move(jobs), freefallSources = std::move(freefallSources),
                                             processor, format, failures, firstFailureCode, branding = m_branding,
                                             destination = m_destination, progress = m_progress, token = m_token] {
        // Freefall photos keep the sensor's orientation unless all of them were taken the same way up.
        bool freefallOrientationIsConstant = true;
        std::optional<std::uint32_t> reference;
        for (const auto& source : freefallSources) {
            const auto info = ImageFile::info(source);
            const auto orientation = info ? info->orientation : std::nullopt;
            // The first orientation found becomes the reference; after that, a photo without one
            // counts as different.
            if (!reference) {
                reference = orientation;
                continue;
            }
            if (orientation != reference) {
                freefallOrientationIsConstant = false;
                break;
            }
        }
        WorkGate gate(std::max(2, photoSavePool().maxThreadCount()));
        std::mutex failureMutex;
        for (const auto& job : jobs) {
            gate.enter();
            photoSavePool().start([&, job] {
                // The inner function lets an early return still reach gate.leave(). Without that
                // the place would stay taken and waitAll() would not finish. A cancelled run skips
                // the picture but leaves the gate as well.
                if (!token.isCancelled())
                    [&] {
                        progress->addDone(1);
                        std::error_code ec;
                        if (!std::filesystem::exists(destination, ec))
                            return;
                        const bool honour = !job.freefall || freefallOrientationIsConstant;
                        const auto image = ImageFile::read(job.source, ImageReadOptions{2704, honour});
                        // A source that cannot be read is logged and passed over; it is not
                        // counted among the failures.
                        if (!image) {
                            VLM_LOGE("Failed to load image: " + job.source.string());
                            return;
                        }
                        try {
                            writeFinishedPhoto(*image, std::nullopt, processor, branding, job.target, format);
                        } catch (const std::exception& e) {
                            // Caught here because an exception must not escape into the pool's
                            // thread.
                            VLM_LOGE("FailedToSave: " + job.target.string() + " " + e.what());
                            // Several workers can fail at once; the lock also keeps the stored
                            // code paired with the first entry of the list.
                            std::lock_guard lock(failureMutex);
                            if (failures->empty())
                                *firstFailureCode = photoWriteCode(e);
                            failures->push_back(job.target.filename().string() + ": " + e.what());
                        }
                    }();
                gate.leave();
            });
        }
        // The tasks hold references to the gate, the mutex and the captured values, so this
        // function must not return before they are done.
        gate.waitAll();
    });
    co_await std::move(write);
    // Checked before the failures, so a cancelled run reports cancellation even if some photos
    // also failed.
    m_token.throwIfCancelled();
    if (!failures->empty())
        throw Fail(Fail::Case::photoWriteFailed,
                   fmt::format("{} photos could not be written, first: {}", failures->size(), failures->front()),
                   failures->size(), *firstFailureCode);
}

} // namespace vlm
