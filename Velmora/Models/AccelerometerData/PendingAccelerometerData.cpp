/*
 * Saves the telemetry of each camera's first freefall clip as one zip per camera, with a
 * pending.json naming them, in a folder named after the jump. capture() copies what it needs from
 * the project and queues the work; write() then builds the records, fills a staging folder and
 * renames it as the last step. load() accepts a folder only if its pending.json decodes and every
 * zip it names exists, and allPendingFolders() deletes folders that fail this. Since writing
 * happens on a queue, a caller that wants to see a capture just requested has to call
 * waitForWrites() first.
 */
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"

#include "ExitOpening/ExitOpeningDetector.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/SerialQueue.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Telemetry/TelemetryHeuristics.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/Platform.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/AccelerometerData/ZipEntryWriter.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace vlm {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Writes run one after another: two captures of one jump (approved, taken back, approved again) never meet in
// its folder.
SerialQueue& writeQueue() {
    // One queue for the whole process, created on first use. waitForWrites() relies on capture()
    // using this same queue.
    static SerialQueue queue("AccelerometerData");
    return queue;
}

// A path that does not exist counts as success, and other failures are ignored, so this can be
// called without knowing whether anything is there.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Lies beside the final folder, so the closing rename is a move within one directory. The name
// depends only on the jump, which lets the next write find and clear what an interrupted one left.
fs::path stagingFolder(const QUuid& jumpUuid) {
    return DataFolders::accelerometerUploads() / ('.' + uuidText(jumpUuid) + ".partial");
}

std::string describe(const std::exception& e) { return e.what(); }

} // namespace

// Rounds to three decimals, halves away from zero: 1.23456 becomes 1234.56, then 1235, then 1.235.
// NaN and infinity pass through unchanged and are caught later by
// ExitOpeningTrainingData::encoded().
double PendingAccelerometerData::roundedToMillis(double value) { return std::round(value * 1000) / 1000; }

// The keys are written in camel case as they stand, unlike the training record's snake case, so
// decoded() has to read them with the plain coding.
std::string PendingAccelerometerData::encoded() const {
    Json list = Json::array();
    for (const auto& p : perspectives)
        list.push_back({{"camera", std::string(enumText(p.camera))},
                        {"schemaVersion", p.schemaVersion},
                        {"detectorVersion", p.detectorVersion},
                        {"zipFileName", p.zipFileName}});
    return Json{{"jumpUuid", uuidText(jumpUuid)}, {"perspectives", std::move(list)}}.dump();
}

// Throws DecodingError for a missing key, an unknown camera or a list that is not an array; load()
// turns this into an empty result.
PendingAccelerometerData PendingAccelerometerData::decoded(const std::string& document) {
    const Json root = ExitOpeningTrainingData::parseDocument(document);
    const JsonReader r(root, JsonCoding::plain(), "pending record");
    PendingAccelerometerData pending;
    pending.jumpUuid = r.required<QUuid>("jumpUuid");
    const Json& list = r.requiredValue("perspectives");
    if (!list.is_array())
        throw DecodingError("Expected an array for key \"perspectives\"");
    for (const auto& item : list) {
        const JsonReader p(item, JsonCoding::plain(), "perspective");
        Perspective perspective;
        const std::string camera = p.required<std::string>("camera");
        const auto type = enumFromText<CameraType>(camera);
        if (!type)
            throw DecodingError("Cannot initialize CameraType from invalid value \"" + camera + "\"");
        perspective.camera = *type;
        perspective.schemaVersion = p.required<std::int64_t>("schemaVersion");
        perspective.detectorVersion = p.required<std::string>("detectorVersion");
        perspective.zipFileName = p.required<std::string>("zipFileName");
        pending.perspectives.push_back(perspective);
    }
    return pending;
}

fs::path PendingAccelerometerData::folder(const QUuid& jumpUuid) {
    return DataFolders::accelerometerUploads() / uuidText(jumpUuid);
}

// Reads everything from the project before queuing, then returns without waiting for the files. A
// project without video sources is left as it is: no id is requested and an earlier capture stays
// in place.
void PendingAccelerometerData::capture(const ProjectRef& project) {
    const auto& sources = project->videoSources();
    if (!sources)
        return;
    const QUuid jumpUuid = project->ensureJumpClaimId();
    const std::optional<Date> approvedAt = project->approvedAt();
    const std::string displayName = project->name();
    std::vector<ClipSnapshot> snapshots;
    for (const auto& source : sources->sources()) {
        // Only the first freefall clip of a camera, whether or not it turns out to carry telemetry.
        ClipRef clip;
        for (const auto& c : source->clips())
            if (c->type() == ClipType::freefall) {
                clip = c;
                break;
            }
        // A camera without a freefall clip is left out and does not keep the other cameras from
        // being captured.
        if (!clip)
            continue;
        ClipSnapshot snapshot;
        snapshot.camera = source->cameraType();
        snapshot.fileURL = clip->file()->path();
        snapshot.folderName = clip->file()->folderName();
        snapshot.fileName = clip->file()->fileName();
        snapshot.clipType = clip->type();
        snapshot.durationSeconds = clip->duration().toSeconds();
        // The values are matched to the record's fields by position. Three neighbours are optional
        // numbers, so swapping two of them would still compile and would file a position under the
        // wrong source.
        for (const auto& point : clip->interestPoints())
            snapshot.points.push_back({point->interestType(), point->accelerometerLocationSeconds(),
                                       point->aiLocationSeconds(), point->manualLocationSeconds(),
                                       point->locationSeconds(), point->unableToPosition()});
        snapshots.push_back(std::move(snapshot));
    }
    // Copies only: later edits of the project, even its deletion, do not reach the capture.
    writeQueue().async([snapshots, jumpUuid, approvedAt, displayName] {
        // Runs even when no clip was found: write() then removes the jump's earlier capture and
        // stores nothing new.
        write(snapshots, jumpUuid, approvedAt, displayName);
    });
}

std::optional<ExitOpeningTrainingData> PendingAccelerometerData::makeTrainingData(const ClipSnapshot& snapshot,
                                                                                  const QUuid& jumpUuid,
                                                                                  const std::optional<Date>& approvedAt) {
    // The video file is read here, on the queue, not in capture(), so the caller does not wait for
    // it.
    const auto telemetry = TelemetryAnalyser::readFile(snapshot.fileURL);
    // Both are needed: the slices become the rows, and the camera is dereferenced below for its
    // brand and model. An empty result means there is nothing to train on and is not treated as a
    // failure.
    if (telemetry.slices.empty() || !telemetry.camera)
        return std::nullopt;
    ExitOpeningTrainingData record;
    record.schemaVersion = ExitOpeningTrainingData::currentSchemaVersion;
    record.jumpUuid = jumpUuid;
    record.camera = snapshot.camera;
    record.detectorVersion = ExitOpeningDetector::version;
    record.clip = {snapshot.folderName,
                   snapshot.fileName,
                   snapshot.clipType,
                   std::string(telemetry.camera->brand.text()),
                   telemetry.camera->model,
                   roundedToMillis(snapshot.durationSeconds)};
    // The constant, not a rate measured from this clip's slices.
    record.telemetry.sliceRate = ExitOpeningTrainingData::sliceRateValue;
    record.telemetry.nativeSampleCount = telemetry.nativeSampleCount;
    record.telemetry.columns = ExitOpeningTrainingData::telemetryColumns();
    record.telemetry.rows.reserve(telemetry.slices.size());
    // The order of the seven values must match telemetryColumns(), since a row carries no names.
    // Rounding also drops floating-point noise: a time of 0.15000000000000002 is stored as 0.15.
    for (const auto& s : telemetry.slices)
        record.telemetry.rows.push_back({roundedToMillis(s.time), roundedToMillis(s.meanMagnitude),
                                         roundedToMillis(s.minMagnitude), roundedToMillis(s.maxMagnitude),
                                         roundedToMillis(s.meanX), roundedToMillis(s.meanY),
                                         roundedToMillis(s.meanZ)});
    // Computed from the unrounded slices, so working it out again from the stored rows can give a
    // slightly different value.
    record.detector.canopyGForceStart = heuristicCanopyGForceStart(telemetry.slices);
    // Copied without rounding, unlike the clip's duration and the telemetry.
    record.points = snapshot.points;
    record.review = {approvedAt, Platform::identifier()};
    return record;
}

PendingAccelerometerData::Perspective PendingAccelerometerData::writeArchive(const ExitOpeningTrainingData& record,
                                                                             const fs::path& into) {
    // The staging folder comes into being with the first record to be archived; when no clip has
    // telemetry, it is never created.
    fs::create_directories(into);
    // The file name comes from the camera type alone, so a jump may bring at most one record for
    // each name.
    const std::string name = record.camera == CameraType::handcam ? "handcam" : "videographer";
    // Encoded before the zip is started, so a number that is not finite throws while no archive
    // exists yet.
    const std::string document = record.encoded();
    writeSingleEntryZip(into / (name + ".zip"), name + ".json", document, std::chrono::system_clock::now());
    return {record.camera, record.schemaVersion, record.detectorVersion, name + ".zip"};
}

void PendingAccelerometerData::write(const std::vector<ClipSnapshot>& snapshots, const QUuid& jumpUuid,
                                     const std::optional<Date>& approvedAt, const std::string& displayName) {
    const fs::path target = folder(jumpUuid);
    const fs::path staging = stagingFolder(jumpUuid);
    // A new capture of a jump replaces the previous one (and whatever a killed write left).
    removeQuietly(target);
    // Cleared before any archive is written, so the renamed folder can hold only files of this
    // capture.
    removeQuietly(staging);

    std::vector<Perspective> perspectives;
    for (const auto& snapshot : snapshots) {
        const auto record = makeTrainingData(snapshot, jumpUuid, approvedAt);
        if (!record)
            continue;
        // The try covers one camera at a time: if its archive fails, the error is logged and the
        // others are still saved.
        try {
            perspectives.push_back(writeArchive(*record, staging));
        } catch (const std::exception& e) {
            VLM_LOGE(fmt::format("AccelerometerData: failed to zip {} for {}: {}", enumText(record->camera),
                                 displayName, describe(e)));
        }
    }
    if (perspectives.empty()) {
        VLM_LOGI("AccelerometerData: no telemetry-bearing freefall clips to capture for " + displayName);
        // The folder can exist even with no perspective to show for it, when an archive failed
        // after its directory was created.
        removeQuietly(staging);
        return;
    }
    try {
        const PendingAccelerometerData pending{jumpUuid, perspectives};
        // Written after the archives and listing only those that succeeded, so a camera that
        // failed is not named in pending.json.
        const std::string bytes = pending.encoded();
        writeFileAtomically(staging / "pending.json", QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        // Complete: only now does the folder take the name the listing looks for.
        fs::rename(staging, target);
        VLM_LOGI(fmt::format("AccelerometerData: captured {} perspective(s) for {}", perspectives.size(),
                             displayName));
    } catch (const std::exception& e) {
        VLM_LOGE("AccelerometerData: failed to save capture for " + displayName + ": " + describe(e));
        // The failure may have come from encoding, writing or renaming, so both names are cleared,
        // whichever of them exists.
        removeQuietly(staging);
        removeQuietly(target);
    }
}

// A missing file, unreadable JSON and a missing zip all give the same empty result. The archives
// are only checked for existence, not opened.
std::optional<PendingAccelerometerData> PendingAccelerometerData::load(const fs::path& folder) {
    try {
        std::ifstream in(folder / "pending.json", std::ios::binary);
        if (!in)
            return std::nullopt;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        auto pending = decoded(text);
        // With an error code, a zip that cannot be examined counts as missing and does not throw.
        std::error_code ec;
        for (const auto& p : pending.perspectives)
            if (!fs::exists(folder / p.zipFileName, ec))
                return std::nullopt;
        return pending;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Not a pure read: a folder that load() rejects is logged and deleted during the listing. Loose
// files in the uploads directory are skipped and left alone.
std::vector<PendingAccelerometerData::InFolder> PendingAccelerometerData::allPendingFolders() {
    std::vector<InFolder> result;
    for (const auto& entry : lsUnsorted(DataFolders::accelerometerUploads())) {
        std::error_code ec;
        if (!fs::is_directory(entry, ec))
            continue;
        if (auto pending = load(entry)) {
            result.push_back({entry, std::move(*pending)});
            continue;
        }
        VLM_LOGE("AccelerometerData: cannot load pending folder, deleting: Path(" + entry.string() + ")");
        removeQuietly(entry);
    }
    return result;
}

// Built on allPendingFolders(), so it has the same deleting side effect; only the paths are
// dropped.
std::vector<PendingAccelerometerData> PendingAccelerometerData::allPending() {
    std::vector<PendingAccelerometerData> result;
    for (auto& found : allPendingFolders())
        result.push_back(std::move(found.record));
    return result;
}

void PendingAccelerometerData::waitForWrites() {
    // The queue runs its tasks in order, so this empty one finishes only after every write queued
    // before it. Captures requested later are not waited for.
    writeQueue().sync([] {});
}

} // namespace vlm
