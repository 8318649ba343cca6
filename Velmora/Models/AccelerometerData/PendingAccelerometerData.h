// Training capture on approval: for each camera of an approved jump, the telemetry of its first freefall clip
// and the interest points as they stood, one ZIP archive per camera ("videographer.zip", "handcam.zip", each
// holding "<camera>.json") in "accelerometer_uploads/<claim id>", listed by "pending.json" for the upload
// queue. capture() runs on the main thread and only copies a few values; the telemetry is read and the files
// are written on the capture's own worker thread. A folder is built under a hidden name and takes its real
// name only once "pending.json" is in it, so the listing never sees (and deletes) a capture being written.
#pragma once

#include "Velmora/Models/AccelerometerData/ExitOpeningTrainingData.h"
#include "Velmora/Models/Project/Project.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct PendingAccelerometerData {
    struct Perspective {
        CameraType camera = CameraType::videographer;
        std::int64_t schemaVersion = ExitOpeningTrainingData::currentSchemaVersion;
        std::string detectorVersion;
        std::string zipFileName; // "<camera>.zip"
        bool operator==(const Perspective&) const = default;
    };

    // What was approved for one camera, copied on the main thread.
    struct ClipSnapshot {
        CameraType camera = CameraType::videographer;
        std::filesystem::path fileURL;
        std::string folderName;
        std::string fileName;
        ClipType clipType = ClipType::freefall;
        double durationSeconds = 0;
        std::vector<ExitOpeningTrainingData::InterestPointRecord> points;
    };

    QUuid jumpUuid;
    std::vector<Perspective> perspectives;
    bool operator==(const PendingAccelerometerData&) const = default;

    // "pending.json": camel-case keys, compact. Reading throws DecodingError.
    std::string encoded() const;
    static PendingAccelerometerData decoded(const std::string& document);

    // The capture folder of a claim id: accelerometer_uploads/<upper-case UUID>.
    static std::filesystem::path folder(const QUuid& jumpUuid);

    // Main thread. Takes the snapshot of an approved jump and starts the write; returns at once. A jump
    // without video sources is left alone (no claim id is made).
    static void capture(const ProjectRef& project);
    // Writes the capture of one jump, replacing an earlier one; every failure ends in a log line. Blocks.
    static void write(const std::vector<ClipSnapshot>& snapshots, const QUuid& jumpUuid,
                      const std::optional<Date>& approvedAt, const std::string& displayName);
    // The record of one snapshot; none when its file has no telemetry or no camera details. Blocks.
    static std::optional<ExitOpeningTrainingData> makeTrainingData(const ClipSnapshot& snapshot, const QUuid& jumpUuid,
                                                                   const std::optional<Date>& approvedAt);
    // Writes the record's archive into `into` (created as needed). Throws; leaves no archive when it fails.
    static Perspective writeArchive(const ExitOpeningTrainingData& record, const std::filesystem::path& into);
    // Every complete capture folder's record, in listing order; broken folders are logged and deleted.
    static std::vector<PendingAccelerometerData> allPending();
    struct InFolder;
    // The same with the folder each record was read from.
    static std::vector<InFolder> allPendingFolders();
    // The record of one capture folder; none when "pending.json" is missing or does not decode, or an archive
    // it names is not in the folder. Never throws.
    static std::optional<PendingAccelerometerData> load(const std::filesystem::path& folder);

    // Halves away from zero, to three decimals: what rows and durations are stored with.
    static double roundedToMillis(double value);

    // Until every capture started so far has been written (quit, tests).
    static void waitForWrites();
};

struct PendingAccelerometerData::InFolder {
    std::filesystem::path folder;
    PendingAccelerometerData record;
};

} // namespace vlm
