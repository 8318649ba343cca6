// Start-up load of the projects folder: N project folders (two cameras of eight clips each, a booking, a
// render generation), read and decoded by Project::loadAll(), timed over several rounds.
// Usage: VelmoraProjectLoadBench [projects] [rounds] [clips per camera, at most 8]
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/Project.h"

#include <QCoreApplication>
#include <QUuid>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string upperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

Json clip(int n, const char* type) {
    return {{"aiLeftTrimSeconds", 0.0},
            {"aiRightTrimSeconds", 0.0},
            {"censorRanges", Json::array()},
            {"duplicate", "regular"},
            {"duration", {{"epoch", 0}, {"flags", 1}, {"timescale", 120}, {"value", 7200 + n}}},
            {"file", {{"fileName", fmt::format("GX01{:04}.MP4", n)}, {"folderName", "2026_1215_1931"}}},
            {"id", upperUuid()},
            {"interestPoints", Json::array()},
            {"leftTrimSeconds", 0.5},
            {"listenToCustomerNullable", nullptr},
            {"orientation", nullptr},
            {"resolution", {1920.0, 1080.0}},
            {"rightTrimSeconds", 0.5},
            {"trackPreferredOrientation", nullptr},
            {"type", type}};
}

int g_clipsPerSource = 8;

Json source(const char* camera, bool primary, int firstClip) {
    Json clips = Json::array();
    const char* types[] = {"intro_interview", "regular", "freefall", "canopy", "canopy", "landing", "regular", "skip"};
    for (int i = 0; i < g_clipsPerSource; ++i)
        clips.push_back(clip(firstClip + i, types[i]));
    return {{"cameraInfo", nullptr}, {"cameraType", camera}, {"clips", clips}, {"primary", primary}, {"qrInfo", nullptr}};
}

Json project(const std::string& id, int index) {
    const Json sources = {{"manuallySetPrimary", false},
                          {"sources", {source("handcam", true, index * 16), source("videographer", false, index * 16 + 8)}}};
    const Json booking = {{"id", 1000 + index},         {"uuid", upperUuid()},          {"emailMissing", false},
                          {"name", "Customer"},         {"jumpOn", "2026-12-15"},       {"link", "lnk"},
                          {"showPublicly", true},       {"createdAt", 787500000.0},     {"updatedAt", 787500001.0}};
    return {{"id", id},
            {"version", 2},
            {"created", 787520000.0 + index},
            {"renderedInfo", {{"projectId", id}, {"uuid", upperUuid()}, {"videoSources", sources},
                              {"musicAllocations", {{"allocations", Json::array()}}}}},
            {"videoSources", sources},
            {"stillsSources", {{"source", nullptr}, {"deletedPhotos", Json::array()}}},
            {"booking", booking},
            {"approved", index % 2 == 0},
            {"favourite", false},
            {"favouriteComment", nullptr},
            {"didManuallyClearBooking", false},
            {"exclude_from_tv", false}};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    g_clipsPerSource = std::clamp(argc > 3 ? std::atoi(argv[3]) : 8, 0, 8);
    vlm::Dependencies::setContext(vlm::DependencyContext::test);

    const fs::path root = fs::temp_directory_path() / ("vlm-project-bench-" + upperUuid());
    vlm::Dependencies::Override<vlm::ProjectFolderProviderKey> folder(
        std::make_shared<vlm::FixedFolderProvider>(root));
    std::uintmax_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const auto id = upperUuid();
        fs::create_directories(root / id);
        const auto text = project(id, i).dump(2);
        std::ofstream(root / id / "project2.json") << text;
        bytes += text.size();
    }

    std::vector<double> ms;
    std::size_t loaded = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        auto projects = vlm::Project::loadAll();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        loaded = projects.size();
    }
    fs::remove_all(root);
    std::sort(ms.begin(), ms.end());
    std::printf("%s\n", fmt::format("loadAll: {} folders of {} clips per camera ({} loaded, {:.1f} MiB of project files), {} rounds: "
                                    "min {:.1f} ms, median {:.1f} ms, max {:.1f} ms",
                                    count, g_clipsPerSource, loaded, bytes / 1048576.0, rounds, ms.front(), ms[ms.size() / 2],
                                    ms.back())
                            .c_str());
    return loaded == static_cast<std::size_t>(count) ? 0 : 1;
}
