// What the two photo makers (frames of clips, still-camera files) share: the logo of the photos, the finished
// photo's colour adjustment, turn, branding and writing with its side files, the process-wide bound of three
// AVIF writes, and the worker pools that do this work off the main thread.
#pragma once

#include "ImageProcessing/ImageProcessor.h"
#include "Platform/Imaging/Image.h"
#include "RenderTypes/ImageRenderConfig.h"
#include "RenderTypes/Orientation.h"
#include "TYHelpers/ResumeOnMain.h"
#include "TYHelpers/WorkGate.h"
#include "VLMHelpers/PhotoFormat.h"

#include <QCoroTask>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace vlm {

// The dropzone logo put on photos, and whether the unbranded pixels under it are kept as an underlay.
struct PhotoBranding {
    std::optional<Image> logo;
    bool generateLogoUnderlay = false;

    // The project's override decides whether photos carry the logo when there is one; without an override,
    // the user setting "showLogoWatermarkOnPhotos". The logo is the dropzone's small one (else its large one);
    // the underlay is kept when the dropzone runs a merch store. Main thread (reads the settings).
    static PhotoBranding current(const std::optional<ImageRenderConfig>& override);
};

// "writePhotosAsAVIF" decides: AVIF, else JPEG.
PhotoFormat currentPhotoFormat();

// A turn of the picture for a clip's orientation: down half a turn, left a quarter turn anticlockwise, right
// clockwise; up as it is.
Image rotated(const Image& image, Orientation orientation);

// At most three AVIF photos are encoded at a time in the whole application (worker threads wait here).
std::counting_semaphore<3>& photoSaveSemaphore();

// A run's photos that could not be written: how many, and the errno of the first (0 when it was no system error).
// The failure of either photo maker's run.
class PhotoWritesFailed : public std::runtime_error {
public:
    PhotoWritesFailed(const std::string& text, std::size_t count, int posixCode)
        : std::runtime_error(text), m_count(count), m_posixCode(posixCode) {}
    std::size_t count() const { return m_count; }
    int posixCode() const { return m_posixCode; }

private:
    std::size_t m_count;
    int m_posixCode;
};

// The errno of a photo write's error (the image writer's or the file system's); 0 for any other error.
int photoWriteCode(const std::exception& error);

// Colour-adjusts (when a processor is given), turns, brands and writes the photo with its side files.
// Throws the writer's error (CIImageFail) when the photo or its underlay cannot be written. Any thread.
void writeFinishedPhoto(const Image& picture, const std::optional<Orientation>& orientation,
                        const std::optional<ImageProcessor>& processor, const PhotoBranding& branding,
                        const std::filesystem::path& path, PhotoFormat format);

// The earliest of the highest face scores; null when the list is empty.
template <class Ref, class Face>
Ref bestByFace(const std::vector<Ref>& list, Face face) {
    Ref found{};
    for (const auto& x : list)
        if (!found || face(x) > face(found))
            found = x;
    return found;
}

// The merch-store example among centred candidates: the best face of the group photos (two heads or more)
// when that face scores above 0.2, else the best face of all; the earliest of equal faces. Null when empty.
template <class Ref, class Face, class Heads>
Ref merchStoreChoice(const std::vector<Ref>& candidates, Face face, Heads heads) {
    std::vector<Ref> group;
    for (const auto& c : candidates)
        if (const auto h = heads(c); h && *h >= 2)
            group.push_back(c);
    if (!group.empty())
        if (auto b = bestByFace(group, face); face(b) > 0.2f)
            return b;
    return bestByFace(candidates, face);
}

// Creates the empty file or refreshes its date; false when neither works.
bool touchFile(const std::filesystem::path& path);

// Frame grabbing, one job per clip; and the encoding of finished photos. Separate pools, so a grabbing job
// that waits for its saves never holds a thread a save needs.
QThreadPool& photoGrabPool();
QThreadPool& photoSavePool();

// Runs job on the pool; the awaiting coroutine resumes on the main thread with its result or exception.
template <class F>
auto runOnPool(QThreadPool& pool, F job) -> QCoro::Task<std::invoke_result_t<F>> {
    return runThenResumeOnMain([&pool](std::function<void()> fn) { pool.start(std::move(fn)); }, std::move(job));
}

} // namespace vlm
