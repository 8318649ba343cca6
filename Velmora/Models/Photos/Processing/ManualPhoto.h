// The working record of one still-camera photo while the manual photo processor runs: its scores from the
// vision analysis, its place on the run's timeline, its flags and the clip index of its name.
#pragma once

#include "AnalysisResults/FrameAnalysis.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Photos/PhotoFilename.h"

#include <filesystem>
#include <optional>

namespace vlm {

// The name fields start as a still-camera photo's: videographer camera, type undetermined, centred.
struct ManualPhoto : ProvidesPhotoFilename {
    ImportFileRef importFile;
    std::filesystem::path path; // the import file's path, read on the main thread when the record was made
    std::int64_t index = 0;     // position after sorting by file name
    float freefallFaceQuality = 0;
    std::optional<std::int64_t> headCount;
    std::optional<ClassificationType> scene;
    bool freefallCentered = true;
    bool skip = false;

    ManualPhoto() {
        clipType = ClipType::undetermined;
        centered = true;
    }
};

// When the photo was taken, in seconds since 1970: the EXIF capture time read in the local time zone, else
// the file's creation time (its modification time where the file system records no creation), else none.
// Any thread.
std::optional<double> photoCaptureDate(const std::filesystem::path& path);

} // namespace vlm
