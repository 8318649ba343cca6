// A project folder made for planning tests: one tandem jump's clips (tiny stand-in footage whose project file
// gives their real lengths), the faces of some clips in the analysis cache, and a forward roll in the handcam
// freefall's telemetry. Other jumps are made from their own clip lists.
#pragma once

#include "AnalyserCache/AnalysisFileCache.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "ProjectPlanning/FolderPlan.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>

namespace vlm::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline constexpr const char* kProjectId = "5D1C3B2A-0F9E-4D8C-B7A6-954433221100";
inline constexpr const char* kImport = "2026_1215_1931";
inline constexpr const char* kFingerprint = "fixturemodels";

struct ClipSpec {
    std::string file;
    const char* type;
    double seconds;
    std::vector<std::pair<const char*, double>> points;
    double leftTrim = 0, rightTrim = 0;
    std::optional<std::pair<double, double>> censor = std::nullopt;
    std::optional<bool> listen = std::nullopt;
};

// A face in every analysed frame, of the given quality over time, into the analysis cache.
inline void writeAnalysis(const fs::path& cacheFolder, const fs::path& video, double seconds,
                   const std::function<double(double)>& quality) {
    std::vector<FrameAnalysis> frames;
    for (double t = 0; t < seconds; t += ClipAnalysis::interval) {
        FrameAnalysis f;
        f.actualSeconds = t;
        f.faceInfos = std::vector<FaceInfo>{{float(quality(t)), CGRect(0.4, 0.3, 0.2, 0.3)}};
        f.humanRects = std::vector<CGRect>{CGRect(0.3, 0.1, 0.4, 0.8)};
        f.saliencyRect = CGRect(0.25, 0.1, 0.5, 0.8);
        frames.push_back(std::move(f));
    }
    const ClipAnalysis analysis(std::move(frames), CGSize{1920, 1080});
    const AnalysisFileCache cache(cacheFolder, kFingerprint);
    std::ofstream(cache.cacheKeyForVideo(video).path) << analysis.toJson().dump();
}

// The handcam's freefall: the face lost now and then, best from 36 s to 40 s.
inline double handcamFaces(double t) {
    return (t >= 24 && t <= 26) || (t >= 52 && t <= 53) ? 0.0 : t >= 36 && t <= 40 ? 0.9 : 0.5;
}

// Small stand-in footage: two frames, or with telemetry as long as the clip.
inline void writeFootage(const fs::path& file, double seconds, bool withRoll) {
    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frameRateNum = 1;
    spec.durationSeconds = withRoll ? seconds : 2;
    if (withRoll) {
        // A full forward roll from 40 s to 41 s.
        const auto payloads = gpmf::pitchTurnPayloads(int(seconds), 40.0, 1.0);
        FixtureDataTrack track;
        for (std::size_t i = 0; i < payloads.size(); ++i)
            track.samples.push_back({double(i), 1.0, payloads[i]});
        spec.dataTracks.push_back(track);
    }
    writeMediaFixture(file, spec);
}

// The cameras of a jump as a planning fixture sees them: each source's clips, and the clips whose faces are in
// the analysis cache with their quality over time.
struct JumpSpec {
    std::vector<ClipSpec> videographer;
    std::vector<ClipSpec> handcam;
    std::map<std::string, std::function<double(double)>> faces;
    std::string rollIn; // the clip whose telemetry carries a forward roll at 40 s (none: no telemetry)

    // One tandem jump filmed by both cameras, the analyses of three clips, the handcam's freefall rolling.
    static JumpSpec tandem() {
        JumpSpec spec;
        spec.videographer = {
            {"V00-qr.mp4", "qr_code", 4, {}},
            {"V01-hello.mp4", "intro_interview", 12, {}},
            {"V02-story.mp4", "regular", 8, {}},
            {"V03-story.mp4", "regular", 9, {}},
            {"V04-story.mp4", "regular", 10, {}},
            {"V05-freefall.mp4", "freefall", 90, {{"exit", 20}, {"opening", 75}}, 5, 5},
            {"V06-plane.mp4", "regular", 6, {}},
            {"V07-landing.mp4", "landing", 15, {{"landing", 8}}},
            {"V08-interview.mp4", "exit_interview", 20, {}},
            {"V09-after.mp4", "regular", 7, {}},
        };
        spec.handcam = {
            {"H01-hello.mp4", "intro_interview", 10, {}},
            {"H02-story.mp4", "regular", 8, {}},
            {"H03-story.mp4", "regular", 6, {}},
            {"H04-freefall.mp4", "freefall", 80, {{"exit", 15}, {"opening", 70}}},
            {"H05-canopy.mp4", "canopy", 30, {}, 0, 0, std::pair{12.0, 14.0}},
            {"H06-canopy.mp4", "canopy", 40, {}},
            {"H07-landing.mp4", "landing_and_interview", 25, {{"landing", 10}}, 0, 0, std::nullopt, true},
            {"H08-after.mp4", "regular", 5, {}},
        };
        // Faces: the videographer's freefall is best around 40 s, its landing around 9 s; the handcam's freefall
        // loses the face now and then.
        spec.faces = {{"V05-freefall.mp4", [](double t) { return t >= 38 && t <= 46 ? 0.9 : 0.3; }},
                      {"V07-landing.mp4", [](double t) { return t >= 8.5 && t <= 10 ? 0.8 : 0.2; }},
                      {"H04-freefall.mp4", handcamFaces}};
        spec.rollIn = "H04-freefall.mp4";
        return spec;
    }
};

// A jump as a project folder with its imported clips, the analyses named in its spec in the analysis cache.
class FixtureJump {
public:
    explicit FixtureJump(const JumpSpec& spec = JumpSpec::tandem()) {
        fs::create_directories(importFolder());
        for (const auto* list : {&spec.videographer, &spec.handcam})
            for (const auto& c : *list)
                writeFootage(importFolder() / c.file, c.seconds, c.file == spec.rollIn);
        for (const auto* list : {&spec.videographer, &spec.handcam})
            for (const auto& c : *list)
                if (const auto face = spec.faces.find(c.file); face != spec.faces.end())
                    writeAnalysis(analysisFolder(), importFolder() / c.file, c.seconds, face->second);

        Json sources = Json::array();
        if (!spec.videographer.empty())
            sources.push_back(source("videographer", true, spec.videographer));
        if (!spec.handcam.empty())
            sources.push_back(source("handcam", spec.videographer.empty(), spec.handcam));
        const Json project = {{"id", kProjectId},
                              {"version", 2},
                              {"created", 787520000.0},
                              {"renderedInfo", nullptr},
                              {"videoSources", {{"manuallySetPrimary", false}, {"sources", sources}}},
                              {"stillsSources", {{"source", nullptr}, {"deletedPhotos", Json::array()}}},
                              {"approved", false}};
        fs::create_directories(projectFolder());
        std::ofstream(projectFolder() / "project2.json") << project.dump(2);
    }

    fs::path root() const { return m_dir.path(); }
    fs::path projectFolder() const { return root() / "projects2" / kProjectId; }
    fs::path importFolder() const { return root() / "imports" / kImport; }
    fs::path analysisFolder() const { return root() / "analysis"; }

    FolderPlanOptions options() const {
        FolderPlanOptions o;
        o.importsFolder = root() / "imports";
        o.analysisCacheFolder = analysisFolder();
        o.analysisFingerprint = kFingerprint;
        return o;
    }

    // The plan's JSON with the fixture's location replaced, so it reads the same wherever the fixture is.
    std::string portable(const Json& plan) const {
        std::string text = plan.dump(2);
        const std::string from = root().string();
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), "$FIXTURE");
        return text;
    }

private:
    static Json source(const char* camera, bool primary, const std::vector<ClipSpec>& specs) {
        Json clips = Json::array();
        int n = 0;
        for (const auto& c : specs) {
            Json points = Json::array();
            for (const auto& [type, at] : c.points)
                points.push_back({{"interestType", type},
                                  {"aiLocationSeconds", nullptr},
                                  {"accelerometerLocationSeconds", nullptr},
                                  {"manualLocationSeconds", at},
                                  {"locationSeconds", at}});
            Json censor = Json::array();
            if (c.censor)
                censor.push_back({{"start", c.censor->first}, {"end", c.censor->second}});
            clips.push_back({{"id", QUuid(uint(primary ? 0x100 : 0x200) + uint(++n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
                                        .toString(QUuid::WithoutBraces)
                                        .toUpper()
                                        .toStdString()},
                             {"file", {{"folderName", kImport}, {"fileName", c.file}}},
                             {"type", c.type},
                             {"duplicate", "regular"},
                             {"leftTrimSeconds", c.leftTrim},
                             {"rightTrimSeconds", c.rightTrim},
                             {"aiLeftTrimSeconds", 0.0},
                             {"aiRightTrimSeconds", 0.0},
                             {"interestPoints", points},
                             {"duration", {{"epoch", 0}, {"flags", 1}, {"timescale", 120}, {"value", int(c.seconds * 120)}}},
                             {"resolution", {1920.0, 1080.0}},
                             {"orientation", "up"},
                             {"trackPreferredOrientation", "up"},
                             {"listenToCustomerNullable", c.listen ? Json(*c.listen) : Json(nullptr)},
                             {"censorRanges", censor}});
        }
        return {{"cameraInfo", nullptr}, {"cameraType", camera}, {"clips", clips}, {"primary", primary}, {"qrInfo", nullptr}};
    }

    TempDir m_dir;
};

} // namespace vlm::test
