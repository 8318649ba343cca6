/*
 * Makes single frames or whole lists of them through one grabber, which the constructor tries to
 * open. If that fails, the grabber stays empty, its setters do nothing and the saved error text is
 * reported when frames are asked for. Single frames may come from the frame memory; lists go
 * straight to the grabber. images() collects what imageSequence() delivers and puts it in time
 * order.
 */
#include "Thumbnailer/Thumbnailer.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/LogFatalError.h"

#include <algorithm>
#include <cmath>

namespace vlm {

Thumbnailer::Thumbnailer(const std::filesystem::path& asset, CGSize size, std::optional<MediaTime> duration,
                         bool applyPreferredTransform, int decoderThreads)
    : m_size(size), m_duration(duration), m_asset(asset) {
    try {
        FrameGrabber::Options options;
        options.maximumSize = size;
        options.applyPreferredTransform = applyPreferredTransform;
        options.decoderThreads = decoderThreads;
        m_grabber.emplace(asset, options);
    } catch (const std::exception& e) {
        m_openError = e.what();
    }
}

Thumbnailer::~Thumbnailer() = default;

void Thumbnailer::setTolerance(double seconds) {
    // Kept here as well as in the grabber, because image() decides by it whether the memory may be
    // used.
    m_tolerance = seconds;
    if (m_grabber)
        m_grabber->setTolerance(MediaTime::seconds(seconds), MediaTime::seconds(seconds));
}

void Thumbnailer::setKeyFramesOnly() {
    if (m_grabber)
        m_grabber->setKeyFramesOnly(true);
}

void Thumbnailer::setMemory(FrameMemory& memory) {
    m_memory = &memory;
    // The key is taken once, here: a file rewritten later keeps its old key in this object. If the
    // file can't be read there is no key, and image() works without the memory.
    m_memoryKey = FrameMemory::keyFor(m_asset, m_size);
    // The callback holds its own copy of the key but only a reference to the memory, which must
    // outlive the grabber.
    if (m_grabber && m_memoryKey)
        m_grabber->setPassedFrames([&memory, key = *m_memoryKey](VideoImage&& image) { memory.keep(key, image); });
}

void Thumbnailer::setStop(std::function<bool()> stop) {
    if (m_grabber)
        m_grabber->setStop(std::move(stop));
}

void Thumbnailer::setTimes(const std::vector<double>& seconds) {
    std::vector<MediaTime> times;
    // Half a second becomes 60/120.
    for (double s : seconds)
        times.push_back(MediaTime::seconds(s, 120));
    m_times = std::move(times);
}

void Thumbnailer::setTimes(const std::vector<float>& fractionalPoints) {
    if (!m_duration)
        logFatalError("Duration must be set for fractional times");
    std::vector<MediaTime> times;
    // A duration of 1200/600 and a fraction of 0.25 give 300/600. The product is computed in
    // double because a float can't hold large tick counts exactly.
    for (float f : fractionalPoints)
        times.push_back(MediaTime::make(std::llround(double(m_duration->value) * double(f)), m_duration->timescale));
    m_times = std::move(times);
}

std::optional<VideoImage> Thumbnailer::image(const MediaTime& time) {
    try {
        // Caught by the general handler below, so a file that didn't open is logged for each frame
        // asked for.
        if (!m_grabber)
            throw std::runtime_error(m_openError);
        // With a tolerance of 0, or none set (-1), a remembered frame nearby wouldn't do, so the
        // memory is neither read nor filled here.
        const bool remembers = m_memory && m_memoryKey && m_tolerance > 0;
        if (remembers)
            if (auto kept = m_memory->nearest(*m_memoryKey, time.toSeconds(), m_tolerance))
                return kept;
        auto image = m_grabber->image(time);
        if (remembers)
            m_memory->keep(*m_memoryKey, image);
        return image;
    } catch (const MediaError& e) {
        // A cancelled frame is an expected outcome of the stop function, so it isn't logged as an
        // error.
        if (e.kind() != MediaError::Case::cancelled)
            VLM_LOGE("Thumnailer failed " + time.debugString() + " " + e.what());
        return std::nullopt;
    } catch (const std::exception& e) {
        VLM_LOGE("Thumnailer failed " + time.debugString() + " " + e.what());
        return std::nullopt;
    }
}

bool Thumbnailer::imageSequence(const std::function<bool(FrameGrabber::Result&&)>& deliver) {
    // Times never set and an empty list are different cases: the first ends the process, the
    // second only returns false.
    if (!m_times)
        logFatalError("no times in imageSequence");
    if (m_times->empty()) {
        VLM_LOGE("Requested thumbnails - but no times given");
        return false;
    }
    if (!m_grabber) {
        // Every time still gets its result, carrying the open error, until the receiver returns
        // false. The return value is true even then.
        for (const auto& t : *m_times)
            if (!deliver({t, std::nullopt, MediaError(MediaError::Case::cannotOpen, m_openError)}))
                break;
        return true;
    }
    m_grabber->forEachImage(*m_times, deliver);
    return true;
}

std::optional<FrameGrabber::Stats> Thumbnailer::grabberStats() const {
    if (!m_grabber)
        return std::nullopt;
    return m_grabber->stats();
}

std::vector<std::optional<VideoImage>> Thumbnailer::images() {
    std::vector<FrameGrabber::Result> results;
    if (!imageSequence([&](FrameGrabber::Result&& r) {
            results.push_back(std::move(r));
            return true;
        }))
        return {};
    // Times given as 5, 1, 3 come back as 1, 3, 5, so callers can't match results by the order
    // they asked in. Equal times keep their delivery order.
    std::stable_sort(results.begin(), results.end(),
                     [](const FrameGrabber::Result& a, const FrameGrabber::Result& b) { return a.requestedTime < b.requestedTime; });
    std::vector<std::optional<VideoImage>> frames;
    // A failed frame stays as an empty entry, so positions still match the sorted times.
    for (auto& r : results)
        frames.push_back(std::move(r.image));
    return frames;
}

} // namespace vlm
