// Start-up load of the projects folder: N project folders (two cameras of eight clips each, a booking, a
// render generation), read and decoded by Project::loadAll(), against cat of the same files in the same run
// (alternating rounds, medians), with the clip files absent and then present. Prints the time until loadAll
// returns, until the list is usable (what the load posted to the main loop handled) and until every clip
// file was checked and its orientation read, and the ratio of usable to cat.
// Usage: VelmoraProjectLoadBench [projects] [rounds] [clips per camera, at most 8]
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/Project.h"
#include "TYHelpers/ToolArguments.h"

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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The peer: cat of the same files, one process, output thrown away.
double catMs(const std::vector<std::string>& files) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("cat"));
    for (const auto& f : files)
        argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("cat");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Round {
    double loadAll = 0; // until loadAll returns
    double usable = 0;  // and the main loop has handled what the load posted: the list can be shown
    double checked = 0; // and every clip file was looked at and every orientation read
    long faults = 0;    // minor page faults of this process until loadAll returns: first touches of memory
    long switches = 0;  // and the times its threads gave up the processor: waits and wakes
};

rusage usageNow() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage;
}

Round ours(std::size_t expected) {
    Round r;
    const rusage before = usageNow();
    const auto start = std::chrono::steady_clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    auto projects = vlm::Project::loadAll();
    r.loadAll = ms();
    const rusage after = usageNow();
    r.faults = after.ru_minflt - before.ru_minflt;
    r.switches = after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw;
    QCoreApplication::processEvents();
    r.usable = ms();
    while (vlm::Clip::checkFilesRunning() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    r.checked = ms();
    if (projects.size() != expected) {
        std::fprintf(stderr, "loaded %zu of %zu projects\n", projects.size(), expected);
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

constexpr const char* kUsage =
    "usage: VelmoraProjectLoadBench [projects=1000] [rounds=5] [clips per camera=8]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    g_clipsPerSource = std::clamp(argc > 3 ? std::atoi(argv[3]) : 8, 0, 8);
    vlm::Dependencies::setContext(vlm::DependencyContext::test);

    const fs::path root = fs::temp_directory_path() / ("vlm-project-bench-" + upperUuid());
    const fs::path projectsRoot = root / "projects2";
    const fs::path importsRoot = root / "imports";
    vlm::Dependencies::Override<vlm::ProjectFolderProviderKey> folder(
        std::make_shared<vlm::FixedFolderProvider>(projectsRoot));
    vlm::Dependencies::Override<vlm::ImportFolderProviderKey> imports(
        std::make_shared<vlm::FixedFolderProvider>(importsRoot));
    std::uintmax_t bytes = 0;
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const auto id = upperUuid();
        fs::create_directories(projectsRoot / id);
        const auto text = project(id, i).dump(2);
        std::ofstream(projectsRoot / id / "project2.json") << text;
        files.push_back((projectsRoot / id / "project2.json").string());
        bytes += text.size();
    }

    // Clip files present: one camera file (a real one when the test data is at hand), linked under every
    // clip's name; absent: no imports folder at all, as when the drive is not mounted.
    const char* testdata = std::getenv("VLM_TESTDATA");
    const fs::path sample = testdata ? fs::path(testdata) / "gopro" / "karma.mp4" : fs::path();
    auto placeFiles = [&] {
        const fs::path dir = importsRoot / "2026_1215_1931";
        fs::create_directories(dir);
        const fs::path original = dir / ".sample.mp4";
        std::error_code ec;
        if (!sample.empty() && fs::exists(sample, ec))
            fs::copy_file(sample, original);
        else
            std::ofstream(original) << "x";
        for (int n = 0; n < count * 16; ++n)
            fs::create_hard_link(original, dir / fmt::format("GX01{:04}.MP4", n));
    };

    std::printf("%s\n", fmt::format("{} project folders of {} clips per camera ({:.1f} MiB of project files), {} "
                                    "rounds each, alternating with cat of the same files; sample: {}",
                                    count, g_clipsPerSource, bytes / 1048576.0, rounds,
                                    sample.empty() ? std::string("placeholder bytes") : sample.string())
                            .c_str());
    for (const bool present : {false, true}) {
        if (present)
            placeFiles();
        // One load to warm the page cache and the process, not counted.
        ours(count);
        catMs(files);
        std::vector<double> loadAll, usable, checked, cat, faults, switches;
        for (int r = 0; r < rounds; ++r) {
            const Round round = ours(count);
            loadAll.push_back(round.loadAll);
            faults.push_back(double(round.faults));
            switches.push_back(double(round.switches));
            usable.push_back(round.usable);
            checked.push_back(round.checked);
            cat.push_back(catMs(files));
        }
        const double peer = median(cat);
        double load[3] = {};
        ::getloadavg(load, 3);
        std::printf(
            "%s\n",
            fmt::format("clip files {}: loadAll {:.1f} ms, list usable {:.1f} ms, files checked {:.1f} ms; "
                        "cat {:.1f} ms; ratio usable/cat {:.2f}x (loadAll/cat {:.2f}x); {:.0f} page faults and {:.0f} "
                        "context switches in loadAll; load {:.2f}",
                        present ? "present" : "absent ", median(loadAll), median(usable), median(checked),
                        peer, median(usable) / peer, median(loadAll) / peer, median(faults), median(switches), load[0])
                .c_str());
    }
    fs::remove_all(root);
    return 0;
}
