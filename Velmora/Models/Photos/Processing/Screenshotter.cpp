/*
 * Samples each clip at chosen times and stores the frames as PNG files beside a JSON description.
 * The project-level function walks cameras and clips, names a folder for each clip and awaits one
 * Screenshotter at a time. That object reads the clip first, then hands plain copies to a job on
 * the grab pool, where thumbnails are made and written. A failed write costs only its own file:
 * frame errors are logged and a failed description is skipped.
 */
#include "Velmora/Models/Photos/Processing/Screenshotter.h"

#include "AnalysisResults/FrameAnalysis.h"
#include "Platform/Imaging/ImageFile.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Models/Config/Config.h"
#include "Velmora/Models/Config/SmallUtilities.h"
#include "Velmora/Models/Photos/Processing/PhotoWork.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QByteArray>
#include <QString>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace vlm {

namespace {
// The clip type's name in the code ("landingAndInterview"), as the frame names carry it: its stored text
// ("landing_and_interview") in camel case.
std::string caseName(ClipType type) {
    std::string out;
    bool upper = false;
    for (const char c : enumText(type)) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // The cast matters because toupper is undefined for negative char values other than EOF.
        out += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

void saveFrame(const VideoImage& frame, const std::filesystem::path& target) {
    try {
        // The folder is made when a frame is about to be saved, so a clip that yields no frames
        // does not get one here.
        std::filesystem::create_directories(target.parent_path());
        // The matrix wraps the frame's pixels without copying them, which is why the const_cast is
        // needed and why the frame must stay alive until the write returns.
        cv::Mat rgba(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data()),
                     std::size_t(frame.bytesPerRow()));
        ImageFile::write(Image(rgba), target, ImageCodec::png, 1.0);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Error saving thumb ") + e.what());
    }
}
} // namespace

Screenshotter::Screenshotter(ClipRef clip, std::string filename, std::filesystem::path destinationFolder)
    : m_clip(std::move(clip)), m_filename(std::move(filename)), m_destinationFolder(std::move(destinationFolder)) {}

std::vector<double> Screenshotter::frameTimes(double durationSeconds, const std::vector<double>& interestSeconds) {
    std::vector<double> out;
    for (int k = 0;; ++k) {
        const double t = k * 0.5;
        // The negated comparison also stops the loop for a NaN duration; a duration of zero gives
        // an empty list.
        if (!(t < durationSeconds))
            break;
        // With no interest points the distance stays infinite, and only the two-second grid below
        // applies.
        double nearest = std::numeric_limits<double>::infinity();
        for (const double i : interestSeconds)
            nearest = std::min(nearest, std::abs(i - t));
        // Times are multiples of 0.5, so the remainder is 0, 0.5, 1 or 1.5 and only 0 passes. For
        // a 30 s clip with a point at 20 s, this keeps 0, 2, 4, 6, 8 and 10, then every half
        // second from 10.5 to 29.5; 10 itself is exactly 10 s away and passes by the grid.
        if (nearest < 10 || std::fmod(t, 2.0) < 0.5)
            out.push_back(t);
    }
    return out;
}

std::string Screenshotter::frameFileName(ClipType type, double seconds, const std::string& filename) {
    std::string time = fmt::format("{:.2f}", seconds);
    // For example, 12.5 seconds becomes "12_50", so the time adds no dot to those that separate
    // the parts of the name.
    std::replace(time.begin(), time.end(), '.', '_');
    return caseName(type) + "." + time + "." + sanitisedFileName(filename) + ".png";
}

QCoro::Task<void> Screenshotter::saveScreenshots() {
    // Everything the job needs from the clip is read here, before the pool takes over; the lambda
    // captures copies and touches neither the clip nor this object.
    const auto path = m_clip->file()->path();
    const auto duration = m_clip->duration();
    const auto type = m_clip->type();
    std::vector<double> interest;
    nlohmann::json points = nlohmann::json::array();
    for (const auto& point : m_clip->interestPoints()) {
        interest.push_back(point->locationSeconds());
        points.push_back(point->toJson());
    }
    const auto times = frameTimes(duration.toSeconds(), interest);
    const nlohmann::json info{{"type", type}, {"camera", m_clip->sourceCameraType()}, {"interestPoints", points}};
    auto work = runOnPool(photoGrabPool(), [=, folder = m_destinationFolder, filename = m_filename] {
        Thumbnailer thumbnailer(path, FrameAnalysis::thumbSize, duration, true);
        thumbnailer.setTimes(times);
        thumbnailer.setTolerance(0.25);
        const auto images = times.empty() ? std::vector<std::optional<VideoImage>>{} : thumbnailer.images();
        // Images are matched to times by position, so an empty entry must be skipped and not
        // removed, or later frames would carry the wrong time. The smaller size bounds both lists.
        for (std::size_t i = 0; i < std::min(times.size(), images.size()); ++i)
            if (images[i])
                saveFrame(*images[i], folder / frameFileName(type, times[i], filename));
        try {
            writeFileAtomically(folder / "info.json", QByteArray::fromStdString(info.dump(2)));
        } catch (const std::exception&) {
            // Without a frame there may be no folder: the description is left out, as the frames were.
        }
    });
    co_await std::move(work);
}

std::string cleanedProjectName(const std::string& name) {
    QString out;
    // Marks are kept so that an accent stored as a separate combining character stays with its
    // letter. "Jump No. 7" becomes "JumpNo7".
    for (const QChar c : QString::fromStdString(name))
        if (c.isLetterOrNumber() || c.isMark())
            out.append(c);
    return out.toStdString();
}

QCoro::Task<void> saveScreenshots(ProjectRef project, std::filesystem::path folder) {
    if (folder.empty())
        folder = Config::debugScreenshots();
    const std::string name = cleanedProjectName(project->name());
    const auto sources = project->videoSources();
    if (!sources)
        co_return;
    // The id keeps projects apart when their cleaned names are equal or empty.
    const std::string projectFolder = name + "." + project->id().toString(QUuid::WithoutBraces).toUpper().toStdString();
    for (const auto& source : sources->sources()) {
        const auto cameraFolder =
            folder / (source->cameraType() == CameraType::handcam ? "handcam" : "videographer") / projectFolder;
        const auto clips = source->clips();
        if (clips.empty()) {
            VLM_LOGE("No clips to screenshot");
            co_return;
        }
        int regular = 1;
        for (const auto& clip : clips) {
            const auto type = clip->type();
            if (type == ClipType::qrCode || type == ClipType::skip || type == ClipType::error ||
                type == ClipType::undetermined)
                continue;
            std::string clipFolder = std::string(enumText(type));
            // The count restarts for each camera and advances only on regular clips, giving
            // "regular_1", "regular_2" and so on whatever lies between them.
            if (type == ClipType::regular)
                clipFolder += '_' + std::to_string(regular++);
            Screenshotter screenshotter(clip, name, cameraFolder / clipFolder);
            auto save = screenshotter.saveScreenshots();
            // The screenshotter is local to this loop pass, and its coroutine uses its members, so
            // it has to be awaited before the pass ends.
            co_await std::move(save);
        }
    }
}

} // namespace vlm
