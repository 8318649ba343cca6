// Debug screenshots of a project's clips: one writer per clip saves PNG frames (every 0.5 s within 10 s of an
// interest point, every 2 s elsewhere, at most 640 x 640) and an "info.json" describing the clip; the
// project's export walks its cameras and meaningful clips into the data folder's "debugScreenshots".
// Main thread; frames are grabbed and written on a worker pool. Nothing here fails towards its caller.
#pragma once

#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Project/Project.h"

#include <QCoroTask>

#include <filesystem>
#include <string>
#include <vector>

namespace vlm {

class Screenshotter {
public:
    Screenshotter(ClipRef clip, std::string filename, std::filesystem::path destinationFolder);

    QCoro::Task<void> saveScreenshots();

    // The frame times of a clip of this length with these interest points (seconds).
    static std::vector<double> frameTimes(double durationSeconds, const std::vector<double>& interestSeconds);
    // "<clip type case name>.<seconds with two decimals, "." as "_">.<file name made safe>.png"
    static std::string frameFileName(ClipType type, double seconds, const std::string& filename);

private:
    ClipRef m_clip;
    std::string m_filename;
    std::filesystem::path m_destinationFolder;
};

// The project's display name with only letters, marks and digits kept.
std::string cleanedProjectName(const std::string& name);
// Saves every camera's meaningful clips of the project under `folder` (the data folder's "debugScreenshots"
// when none is given), one clip after another.
QCoro::Task<void> saveScreenshots(ProjectRef project, std::filesystem::path folder = {});

} // namespace vlm
