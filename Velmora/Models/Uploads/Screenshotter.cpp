/*
 * Picks the moments of a clip worth showing, grabs them as images and writes them beside a JSON
 * description of the clip. All that is needed from the clip is copied into local values first; the
 * worker job owns those copies and never touches the clip. The list of times links the steps: it
 * is handed to the thumbnailer, and each returned image is matched to its time by index to form
 * the file name.
 */
#include "Velmora/Models/Uploads/Screenshotter.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Log/Log.h"
#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/JSONHelpers.h"
#include "TYHelpers/SerialQueue.h"
#include "Thumbnailer/Thumbnailer.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Config/SmallUtilities.h"

#include <fmt/format.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace vlm {

namespace fs = std::filesystem;

Screenshotter::Screenshotter(ClipRef clip, std::string filename, fs::path destinationFolder)
    : m_clip(std::move(clip)), m_filename(std::move(filename)), m_destination(std::move(destinationFolder)) {}

std::vector<double> Screenshotter::frameTimes(double duration, const std::vector<double>& interest) {
    std::vector<double> times;
    // Walks a 0.5 s grid and stops before the duration, so a clip of zero length gives no times
    // and a frame exactly at the end is never asked for.
    for (int i = 0; 0.5 * i < duration; ++i) {
        const double t = 0.5 * i;
        // Stays infinite when there are no interest points, so only the 2 s rule can then pick a
        // time.
        double nearest = INFINITY;
        for (const double p : interest)
            nearest = std::min(nearest, std::abs(p - t));
        // On this grid the remainder is 0, 0.5, 1 or 1.5, so "below 0.5" means the even seconds.
        // The 10 s limit is exclusive. Example: a 30 s clip with a point at 15 gives 0, 2, 4, then
        // 5.5 to 24.5 in half seconds, then 26 and 28, 44 frames in all.
        if ((!interest.empty() && nearest < 10.0) || std::fmod(t, 2.0) < 0.5)
            times.push_back(t);
    }
    return times;
}

std::string Screenshotter::frameFileName(ClipType type, double seconds, const std::string& stem) {
    auto time = fmt::format("{:.2f}", seconds);
    // The dots of the file name separate its parts, so the one inside the number has to go: 12.5
    // becomes "12.50" and then "12_50".
    std::replace(time.begin(), time.end(), '.', '_');
    return snakeToCamel(std::string(enumText(type))) + "." + time + "." + sanitisedFileName(stem) + ".png";
}

QCoro::Task<void> Screenshotter::saveScreenshots() {
    const auto path = m_clip->path();
    const auto duration = m_clip->duration();
    const ClipType type = m_clip->type();
    std::vector<double> interest;
    auto points = nlohmann::json::array();
    for (const auto& point : m_clip->interestPoints()) {
        interest.push_back(point->locationSeconds());
        points.push_back(point->toJson());
    }
    const auto times = frameTimes(duration.toSeconds(), interest);
    nlohmann::json info{{"type", std::string(enumText(type))},
                        {"camera", std::string(enumText(m_clip->sourceCameraType()))},
                        {"interestPoints", points}};

    SerialQueue worker("Screenshotter");
    auto grabbing = worker.run([path, duration, times, type, stem = m_filename, folder = m_destination, info] {
        Thumbnailer thumbnailer(path, CGSize{640, 640}, duration, true);
        thumbnailer.setTimes(times);
        thumbnailer.setTolerance(0.25);
        const auto images = thumbnailer.images();
        // The shorter list sets the limit, so neither index can run past its end if fewer images
        // come back than times were asked for.
        for (std::size_t i = 0; i < std::min(times.size(), images.size()); ++i) {
            if (!images[i] || images[i]->isEmpty())
                continue;
            // Guards each frame on its own: one that cannot be written is logged and the next is
            // still tried.
            try {
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec)
                    throw fs::filesystem_error("cannot create the folder", folder, ec);
                // Wraps the pixels without copying, as tightly packed rows of four bytes per
                // pixel. The cast is needed because cv::Mat takes a non-const pointer; clone then
                // gives the written image its own memory.
                cv::Mat rgba(images[i]->height, images[i]->width, CV_8UC4,
                             const_cast<std::uint8_t*>(images[i]->pixels.data()));
                ImageFile::write(Image(rgba.clone()), folder / frameFileName(type, times[i], stem), ImageCodec::png, 1.0);
            } catch (const std::exception& e) {
                VLM_LOGE(std::string("Error saving thumb ") + e.what());
            }
        }
        // Has its own guard, so a failed description does not throw out of the job and leaves the
        // frames already written in place.
        try {
            writeFileAtomically(folder / "info.json", QByteArray::fromStdString(prettyJSON(info)));
        } catch (const std::exception&) {
        }
    });
    co_await std::move(grabbing);
}

} // namespace vlm
