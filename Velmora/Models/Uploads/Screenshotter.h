// Still frames of one clip as PNG files, with an "info.json" describing the clip: every 0.5 s within 10 s of
// an interest point, one every 2 s elsewhere. File names: "<clip type case>.<seconds with _>.<safe stem>.png".
// Made on the main thread (the clip is read there); the frames are grabbed and written on a worker.
#pragma once

#include "Velmora/Models/Clip/Clip.h"

#include <QCoroTask>

#include <filesystem>
#include <string>
#include <vector>

namespace vlm {

class Screenshotter {
public:
    Screenshotter(ClipRef clip, std::string filename, std::filesystem::path destinationFolder);

    // Never throws: frames that cannot be made are skipped, a write that fails is logged.
    QCoro::Task<void> saveScreenshots();

    // The frame times for a clip of that length with interest points at those times.
    static std::vector<double> frameTimes(double durationSeconds, const std::vector<double>& interestSeconds);
    // "freefall.12_50.GX010123_MP4.png"
    static std::string frameFileName(ClipType type, double seconds, const std::string& stem);

private:
    ClipRef m_clip;
    std::string m_filename;
    std::filesystem::path m_destination;
};

} // namespace vlm
