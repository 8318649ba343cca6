/*
 * Carries a picture from pixels to finished file and supplies what its callers share on the way.
 * The branding is worked out once from settings and dropzone info, then passed into each write,
 * which adjusts, turns, overlays and saves in that order. Function-local statics hold the AVIF
 * semaphore and the two pools, so the whole process shares one of each.
 */
#include "Velmora/Models/Photos/Processing/PhotoWork.h"

#include "DZInfo/DZInfoManager.h"
#include "ImageProcessing/PhotoOverlay.h"
#include "Platform/Imaging/ImageFile.h"
#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/StillImage.h"
#include "Velmora/Models/Project/SaveFailure.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

PhotoBranding PhotoBranding::current(const std::optional<ImageRenderConfig>& override) {
    PhotoBranding out;
    const bool wanted = override ? override->showLogoWatermarkOnPhotos : Defaults::showLogoWatermarkOnPhotos.read();
    if (!wanted)
        return out;
    // Each early return hands back a branding with no logo and the underlay off, so an underlay is
    // not requested without a logo to cover it.
    const auto info = Dependencies::get<DZInfoProviderKey>()->info();
    const auto logo = info.logoImage(LogoSize::preferSmall);
    if (!logo || logo->isNull())
        return out;
    auto image = Image::fromQImage(*logo);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return out;
    out.logo = std::move(image);
    out.generateLogoUnderlay = info.enabledMerchStore;
    return out;
}

PhotoFormat currentPhotoFormat() {
    return Defaults::writePhotosAsAVIF.read() ? PhotoFormat::avif : PhotoFormat::jpeg;
}

Image rotated(const Image& image, Orientation orientation) {
    switch (orientation) {
    case Orientation::up: return image;
    // The numbers are EXIF orientation values: 3 is half a turn, 8 a quarter turn anticlockwise, 6
    // a quarter turn clockwise.
    case Orientation::down: return applyingOrientation(image, 3);
    case Orientation::left: return applyingOrientation(image, 8);
    case Orientation::right: return applyingOrientation(image, 6);
    }
    return image;
}

std::counting_semaphore<3>& photoSaveSemaphore() {
    static std::counting_semaphore<3> semaphore(3);
    return semaphore;
}

void writeFinishedPhoto(const Image& picture, const std::optional<Orientation>& orientation,
                        const std::optional<ImageProcessor>& processor, const PhotoBranding& branding,
                        const std::filesystem::path& path, PhotoFormat format) {
    // Colour comes first and the logo last: the adjustment then leaves the logo's own colours
    // alone, and the logo is laid on the picture after its turn.
    Image image = processor ? processor->process(picture) : picture;
    if (orientation)
        image = rotated(image, *orientation);
    const auto photo = PhotoOverlay::overlay(image, branding.logo, branding.generateLogoUnderlay);
    if (format != PhotoFormat::avif) {
        photo.writeParts(path, format);
        return;
    }
    photoSaveSemaphore().acquire();
    // The destructor gives the slot back even when writeParts throws; a lost slot would lower the
    // limit for the rest of the process.
    struct Release {
        ~Release() { photoSaveSemaphore().release(); }
    } release;
    photo.writeParts(path, format);
}

int photoWriteCode(const std::exception& error) {
    if (const auto* image = dynamic_cast<const ImageFile::Fail*>(&error))
        return image->failCase() == ImageFile::Fail::Case::cannotWrite ? image->code() : 0;
    // The photo writer's code is an errno or an encoder's result; a failed write's text ends with its errno's.
    if (const auto* photo = dynamic_cast<const CIImageFail*>(&error)) {
        // A code alone is ambiguous, so the text decides. On Linux, code 28 with a text ending in
        // "No space left on device" returns 28; the same number from an encoder, without that
        // ending, returns 0.
        const std::string_view text = photo->what();
        return photo->code() > 0 && text.ends_with(std::strerror(photo->code())) ? photo->code() : 0;
    }
    return posixCodeOf(error);
}

bool touchFile(const std::filesystem::path& path) {
    // Without O_TRUNC an existing file keeps its content, and O_NOFOLLOW makes the open fail when
    // the last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // Opening an existing file does not change its date, so both timestamps are set to now
    // explicitly.
    const bool dated = ::futimens(fd, nullptr) == 0;
    ::close(fd);
    return dated;
}

QThreadPool& photoGrabPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

QThreadPool& photoSavePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // hardware_concurrency may return 0 when the count is unknown; the lower bound then still
        // gives two threads.
        p->setMaxThreadCount(std::max(2, int(std::thread::hardware_concurrency())));
        return p;
    }();
    return *pool;
}

} // namespace vlm
