/*
 * Chooses up to four pictures for a project and fills the slots in the background. load() asks
 * previewClips() for clips and starts one coroutine per clip; when there is no video source,
 * loadStills() runs a single coroutine over photos or still files instead. The slow reading goes
 * through one shared queue, and the results come back through fill(), which stores them and
 * signals the view. The coroutines hold only a weak pointer, so closing a sheet does not wait for
 * them. Objects must come from make(), since weak_from_this() needs a shared owner.
 */
#include "Velmora/Features/Info/ProjectPreviewVM.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/SerialQueue.h"
#include "Thumbnailer/Thumbnailer.h"

#include <algorithm>

namespace vlm {

namespace {

// One worker for every preview: a sheet shows a few projects, four small frames each.
SerialQueue& previewQueue() {
    static SerialQueue queue("project previews");
    return queue;
}

bool isMainMoment(ClipType t) {
    return t == ClipType::introInterview || t == ClipType::freefall || t == ClipType::canopy ||
           t == ClipType::exitInterview || t == ClipType::landingAndInterview;
}

// A type named neither here nor in isMainMoment() still counts, as second choice in
// previewClips().
bool isUnusable(ClipType t) {
    return t == ClipType::qrCode || t == ClipType::skip || t == ClipType::error || t == ClipType::undetermined;
}

int degrees(std::optional<Orientation> o) {
    if (!o)
        return 0;
    switch (*o) {
    case Orientation::up:
        return 0;
    case Orientation::down:
        return 180;
    case Orientation::left:
        return 90;
    case Orientation::right:
        return -90;
    }
    // The cases above each return; this covers a value outside them.
    return 0;
}

} // namespace

std::shared_ptr<ProjectPreviewVM> ProjectPreviewVM::make(ProjectRef project) {
    return std::shared_ptr<ProjectPreviewVM>(new ProjectPreviewVM(std::move(project)));
}

std::optional<std::vector<ClipRef>> ProjectPreviewVM::previewClips(const Project& project, std::size_t count) {
    const auto& video = project.videoSources();
    // No video source gives nullopt, while a source without usable clips gives an empty list;
    // load() turns to the stills only for the former.
    if (!video || video->sources().empty())
        return std::nullopt;
    std::vector<ClipRef> preferred;
    std::vector<ClipRef> others;
    // Only the first video source is looked at.
    for (const auto& clip : video->sources().front()->clips()) {
        if (isMainMoment(clip->type()))
            preferred.push_back(clip);
        else if (!isUnusable(clip->type()))
            others.push_back(clip);
    }
    // Main moments come first, each group in clip order: with three main moments and five others,
    // the four slots get the three and then the first of the others.
    preferred.insert(preferred.end(), others.begin(), others.end());
    if (preferred.size() > count)
        preferred.resize(count);
    return preferred;
}

ProjectPreviewVM::StillPicks ProjectPreviewVM::stillPicks(const std::vector<GeneratedPhoto>& photos,
                                                          const std::vector<ImportFileRef>& files) {
    StillPicks picks;
    const auto n = photos.size();
    if (n > slotCount) {
        // Whole-number division: 10 photos give a step of 2, so the slots search photos 0-1, 2-3,
        // 4-5 and 6-7, and the last two are not considered.
        const auto step = n / slotCount;
        for (std::size_t d = 0; d < slotCount; ++d) {
            const auto from = std::min(n - 1, d * step);
            const auto to = std::min(n, from + step);
            // The strict comparison below keeps the earliest photo when two faces score the same.
            auto best = from;
            for (auto i = from + 1; i < to; ++i)
                if (photos[i].faceQuality() > photos[best].faceQuality())
                    best = i;
            picks[d] = photos[best].imagePath();
        }
    } else if (files.size() > 2 * slotCount) {
        // The first two are usually the QR card and a test shot.
        for (std::size_t i = 0; i < slotCount; ++i)
            picks[i] = files[i + 2]->path();
    }
    return picks;
}

void ProjectPreviewVM::loadStills() {
    auto stills = m_project->stillsSources();
    if (!stills || !stills->source())
        return;
    // The lambda captures nothing and takes its data as parameters, because parameters are kept in
    // the coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](std::weak_ptr<ProjectPreviewVM> weak, std::shared_ptr<StillsSourceManager> stills) -> QCoro::Task<void> {
        try {
            auto loading = stills->loadPhotos();
            co_await std::move(loading);
        } catch (const std::exception&) {
            // No photos read: the still files may still do.
        }
        // Checked again because the source may have gone while the coroutine was suspended.
        if (!stills->source())
            co_return;
        const auto picks = stillPicks(stills->generatedPhotos(), stills->source()->files());
        // Read small on the worker: a camera's stills are tens of megapixels each.
        auto reading = previewQueue().run([picks] {
            std::array<QImage, slotCount> images;
            for (std::size_t i = 0; i < slotCount; ++i)
                if (picks[i])
                    if (auto image = ImageFile::read(*picks[i], {double(2 * thumbWidth), true}))
                        images[i] = image->toQImage();
            return images;
        });
        const auto images = co_await std::move(reading);
        // Locked only after the reading, so a slow read does not keep a closed preview alive.
        auto self = weak.lock();
        if (!self)
            co_return;
        // A failed read leaves its slot untouched. Stills carry no orientation, so angles()
        // reports 0 for them.
        for (std::size_t i = 0; i < slotCount; ++i)
            if (!images[i].isNull())
                self->fill(i, images[i], std::nullopt);
    }(weak_from_this(), std::move(stills));
}

void ProjectPreviewVM::load() {
    const auto clips = previewClips(*m_project, slotCount);
    if (!clips) {
        loadStills();
        return;
    }
    for (std::size_t i = 0; i < clips->size() && i < slotCount; ++i) {
        // As in loadStills(), everything is passed as a parameter. The slot number travels with
        // its clip, so pictures may arrive in any order and still land in the right place.
        [](std::weak_ptr<ProjectPreviewVM> weak, ClipRef clip, std::size_t slot) -> QCoro::Task<void> {
            const auto duration = clip->duration();
            std::optional<MediaTime> time;
            try {
                auto selfie = clip->bestSelfie(MediaTimeRange::make(MediaTime::zero(), duration));
                time = co_await std::move(selfie);
            } catch (const std::exception&) {
            }
            // With no selfie found, or a failed search, the middle frame serves: second 5 of a
            // 10-second clip. With no valid duration either, the slot keeps its placeholder.
            if (!time && duration.isValid())
                time = MediaTime::seconds(duration.toSeconds() / 2);
            if (!time)
                co_return;
            const auto path = clip->file()->path();
            auto grabbing = previewQueue().run([path, duration, at = *time]() -> QImage {
                Thumbnailer thumbnailer(path, CGSize{double(thumbWidth), double(thumbHeight)}, duration, false);
                const auto frame = thumbnailer.image(at);
                if (!frame || frame->isEmpty())
                    return {};
                // This QImage only wraps the frame's pixels, which die when the lambda returns;
                // copy() gives the result its own.
                return QImage(frame->pixels.data(), frame->width, frame->height, frame->bytesPerRow(),
                              QImage::Format_RGBA8888)
                    .copy();
            });
            auto image = co_await std::move(grabbing);
            if (auto self = weak.lock(); self && !image.isNull())
                self->fill(slot, std::move(image), clip->orientation());
        }(weak_from_this(), (*clips)[i], i);
    }
}

// Both arrays are written before the signal, because thumbnails and angles share it and the view
// would otherwise pair a new picture with an old turn.
void ProjectPreviewVM::fill(std::size_t slot, QImage image, std::optional<Orientation> orientation) {
    m_images[slot] = std::move(image);
    m_orientations[slot] = orientation;
    emit thumbnailsChanged();
}

QString ProjectPreviewVM::name() const { return QString::fromStdString(m_project->name()); }

QStringList ProjectPreviewVM::badges() const {
    QStringList out;
    const auto types = m_project->sourceTypes();
    for (auto t : types.cameraTypes)
        out << QString::fromStdString(cameraType::shortName(t));
    if (types.hasManualStills)
        out << QStringLiteral("Stills");
    return out;
}

QVariantList ProjectPreviewVM::thumbnails() const {
    QVariantList out;
    // Null images stay in the list, so an index here is the slot number and matches angles().
    for (const auto& image : m_images)
        out << QVariant(image);
    return out;
}

QVariantList ProjectPreviewVM::angles() const {
    QVariantList out;
    for (const auto& o : m_orientations)
        out << degrees(o);
    return out;
}

} // namespace vlm
