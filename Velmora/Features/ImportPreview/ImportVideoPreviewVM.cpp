/*
 * Loads what the preview of a video shows without blocking the main thread. make fills in
 * placeholders and starts a coroutine that looks up the orientation and then the booking name;
 * thumbnails wait for requestThumbs. Media is read on a serial queue, and the results are stored
 * and signalled after the co_await. A failed read leaves the earlier value in place.
 */
#include "Velmora/Features/ImportPreview/ImportVideoPreviewVM.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/SerialQueue.h"
#include "Thumbnailer/Thumbnailer.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Components/QRInfo.h"

namespace vlm {

namespace {

// One queue for all previews, created on first use, so a long strip of videos does not open them
// all at once.
SerialQueue& previewQueue() {
    static SerialQueue queue("import previews");
    return queue;
}

} // namespace

std::vector<float> ImportVideoPreviewVM::samplingPoints() {
    std::vector<float> points;
    // The float casts matter: whole-number division would give 0 for every point. The last point
    // is 5/6, so no sample is taken at the very end.
    for (int i = 0; i < thumbCount; ++i)
        points.push_back(float(i) / float(thumbCount));
    return points;
}

std::shared_ptr<ImportVideoPreviewVM> ImportVideoPreviewVM::make(ImportFileRef file) {
    if (!isVideoFileType(file->path()))
        logFatalError("Can't preview non-video as video", __FILE__, __LINE__);
    std::shared_ptr<ImportVideoPreviewVM> vm(new ImportVideoPreviewVM(std::move(file)));
    // Six entries, each with its own id and no image, so the strip has its full length before any
    // thumbnail exists.
    std::vector<ThumbWrapper> placeholders(thumbCount);
    vm->setThumbnails(std::move(placeholders));
    // Started here and not in the constructor, because the loaders call shared_from_this. The
    // coroutine's copy keeps the preview alive until both lookups are over.
    [](std::shared_ptr<ImportVideoPreviewVM> self) -> QCoro::Task<void> {
        auto orientation = self->loadVideoOrientation();
        co_await std::move(orientation);
        auto booking = self->loadBookingName();
        co_await std::move(booking);
        self->m_loading = false;
    }(vm);
    return vm;
}

ImportVideoPreviewVM::ImportVideoPreviewVM(ImportFileRef file) : m_file(std::move(file)) {}

void ImportVideoPreviewVM::setThumbnails(std::vector<ThumbWrapper> thumbnails) {
    m_thumbnails = std::move(thumbnails);
    emit thumbnailsChanged();
}

QCoro::Task<void> ImportVideoPreviewVM::loadVideoOrientation() {
    auto self = shared_from_this();
    const auto path = m_file->path();
    if (!isVideoFileType(path))
        co_return;
    // Captures the path by value, so the work on the queue does not touch this object.
    auto reading = previewQueue().run([path]() -> std::optional<MediaOrientation> {
        try {
            return MediaAsset::readOrientation(path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    const auto found = co_await std::move(reading);
    if (!found)
        co_return;
    // Converted by number, so both enums must number their directions alike.
    const Orientation orientation = static_cast<Orientation>(static_cast<int>(*found));
    // A video found to be up emits nothing, since up is the starting value.
    if (orientation != m_orientation) {
        m_orientation = orientation;
        emit orientationChanged();
    }
}

// Goes from code to link to booking. If any step finds nothing, the name stays as it was and no
// signal is sent.
QCoro::Task<void> ImportVideoPreviewVM::loadBookingName() {
    auto self = shared_from_this();
    auto loading = m_file->loadQrCode(false);
    const auto code = co_await std::move(loading);
    if (!code)
        co_return;
    const auto info = QRInfo::fromCode(*code);
    if (!info)
        co_return;
    const auto booking = Dependencies::get<BookingsProviderKey>()->booking(info->link, true);
    if (!booking || m_bookingName == booking->name)
        co_return;
    m_bookingName = booking->name;
    emit bookingNameChanged();
}

void ImportVideoPreviewVM::requestThumbs() {
    if (m_hasRequestedThumbs)
        return;
    // Set before the work starts and never reset, so repeated calls do nothing, even after a
    // failed read.
    m_hasRequestedThumbs = true;
    emit hasRequestedThumbsChanged();
    m_makingThumbs = true;
    [](std::shared_ptr<ImportVideoPreviewVM> self) -> QCoro::Task<void> {
        const auto path = self->m_file->path();
        // Multiplied first: 16 * 70 / 9 is 1120 / 9, cut to 124. Dividing first would give 70.
        const int width = 16 * thumbHeight / 9; // 124
        auto making = previewQueue().run([path, width]() -> std::optional<std::vector<std::optional<VideoImage>>> {
            MediaTime duration = MediaTime::invalid();
            try {
                duration = MediaAsset::load(path).duration();
            } catch (const std::exception& e) {
                VLM_LOGW(std::string("No thumbnails for ") + path.string() + ": " + e.what());
                return std::nullopt;
            }
            if (!duration.isValid())
                return std::nullopt;
            Thumbnailer thumbnailer(path, CGSize{double(width), double(thumbHeight)}, duration, false);
            thumbnailer.setTimes(samplingPoints());
            return thumbnailer.images();
        });
        const auto images = co_await std::move(making);
        // Cleared before the result is examined, so it also ends on failure and is already false
        // when thumbnailsChanged is emitted.
        self->m_makingThumbs = false;
        if (!images)
            co_return; // the placeholders stay
        std::vector<ThumbWrapper> thumbs;
        // A missing image still gets an entry, so the others keep their places in the strip.
        for (const auto& image : *images) {
            ThumbWrapper thumb;
            if (image)
                thumb.image = std::make_shared<const VideoImage>(*image);
            thumbs.push_back(std::move(thumb));
        }
        self->setThumbnails(std::move(thumbs));
    }(shared_from_this());
}

} // namespace vlm
