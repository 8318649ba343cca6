// vlm-road-bench FOLDER [--rounds N (0: write the footage only)] [--seconds S] [--resolution 720p|1080p] [--pin CPUS] [--only all|pinned]
//                [--renders-in-flight N (0, the pipeline's default: all of the jump's; 1: one after another)]
//
// The whole processing road of one jump, timed: four camera-like 2.7K clips of S seconds (60) from a GoPro with
// GPMF telemetry (a filmer's QR card, two freefall clips, a canopy clip) are written once into FOLDER, then each
// round imports them into a fresh data folder and runs the road as vlm-road does, with the real `mirelet` and
// `corrabin` started as the application starts them, until it rests at the upload step. Rounds alternate
// between all cores and two (`taskset -c 0,1`, which the services inherit; `--pin` names other cores, `--only` runs
// one of the two); each runs in a process of its own so
// caches and services start cold. Prints each round's steps, then per core count the median wall time and each
// step's time at work (the steps' own running time, monotonic) with its share of the wall time; what is left
// is waiting (between steps, for permits, for retries). The renders run side by side, so their own times overlap:
// the renders' wall time (some render at work) stands for them in the waiting sum. The ratio of the two medians
// closes the report. Each round also prints the peak memory (VmHWM) of its road process and of the services it
// started.
#include "DZInfo/DZInfoManager.h"
#include "Rendering/bench/MainEdit.h"
#include "VLMAPI/DataFolders.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "tools/RoadDriver.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QProcess>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* qrText = "f:BENCH1:3:v";

// The look of a clip at time t, drawn once per look: a 2.7K frame is too dear to draw for every frame.
class Looks {
public:
    const Image& at(int width, int height, bool green, bool face, bool card) {
        const int key = (green ? 1 : 0) | (face ? 2 : 0) | (card ? 4 : 0);
        auto it = m_looks.find(key);
        if (it == m_looks.end())
            it = m_looks.emplace(key, jumpPicture(width, height, green, face, card ? std::optional<std::string>(qrText) : std::nullopt)).first;
        return it->second;
    }

private:
    std::map<int, Image> m_looks;
};

void paint(std::vector<uint8_t>& rgba, const Image& look) {
    const auto& m = look.mat();
    rgba.assign(m.data, m.data + m.total() * m.elemSize());
}

// The jump's card, as the road test has it at a camera's size and length: the filmer's QR card and a face on sky
// blue; freefall clips (on the plane, exit, freefall, opening) of sky blue with a moving stripe; the canopy clip
// green with a face. Clips two minutes apart, telemetry in all of them. Missing clips are written side by side.
void writeJump(const fs::path& folder, int seconds) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".part") != std::string::npos)
            fs::remove(entry.path()); // what a stopped run left; the import would take it for footage
    auto spec = [&](int index, std::function<double(double)> g) {
        auto s = bench::cameraClipSpec(seconds);
        s.make = "GoPro";
        s.model = "HERO Test";
        s.creationTime = fmt::format("2024-05-01T12:{:02}:00.000000Z", 2 * index);
        s.dataTracks.push_back(goProTrack(accelPayloads(seconds, g)));
        return s;
    };
    auto freefall = [](double exit, double opening) {
        return [exit, opening](double t) { return t < exit ? 9.8 : t < opening ? 1.5 : t < opening + 3 ? 25.0 : 9.8; };
    };
    std::vector<MediaFixtureSpec> specs;

    specs.push_back(spec(0, [](double) { return 9.8; }));
    specs.back().drawFrame = [looks = std::make_shared<Looks>()](std::vector<uint8_t>& rgba, int w, int h, int64_t) {
        paint(rgba, looks->at(w, h, false, true, true));
    };
    for (int k = 0; k < 2; ++k) {
        specs.push_back(spec(1 + k, freefall(seconds / 6.0, k == 0 ? seconds * 0.75 : 2.0 * seconds)));
        specs.back().drawFrame = [looks = std::make_shared<Looks>()](std::vector<uint8_t>& rgba, int w, int h, int64_t frame) {
            paint(rgba, looks->at(w, h, false, false, false));
            const int x = int(frame * 3 % w);
            for (int y = 0; y < h; ++y)
                rgba[4 * (std::size_t(y) * w + x)] = 255;
        };
    }
    specs.push_back(spec(3, [](double) { return 9.8; }));
    specs.back().drawFrame = [looks = std::make_shared<Looks>(), media = specs.back()](std::vector<uint8_t>& rgba, int w, int h,
                                                                                      int64_t frame) {
        paint(rgba, looks->at(w, h, true, fixtureFrameSeconds(media, frame) >= 1, false));
    };

    std::vector<std::future<void>> writing;
    for (std::size_t i = 0; i < specs.size(); ++i)
        writing.push_back(std::async(std::launch::async, [&, i] {
            bench::writeFixtureOnce(folder / fmt::format("GX01000{}.MP4", i + 1), specs[i]);
        }));
    for (auto& w : writing)
        w.get();
}

// The peak resident size (VmHWM) of each child of this process, by name, polled twice a second: a service that
// is replaced during the road takes its peak with it, so it has to be read while it runs.
class ChildPeaks {
public:
    struct Peak {
        long kib = 0;
        int processes = 0;
    };

    // Stops polling, reads once more (the services still run) and gives the largest peak of each name.
    std::map<std::string, Peak> finish() {
        m_poller.request_stop();
        m_poller.join();
        poll();
        std::map<std::string, Peak> byName;
        for (const auto& [pid, peak] : m_peaks) {
            auto& p = byName[peak.first];
            p.kib = std::max(p.kib, peak.second);
            ++p.processes;
        }
        return byName;
    }

private:
    void poll() {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (int pid = 0; children >> pid;) {
                const std::string id = std::to_string(pid);
                std::string name;
                std::getline(std::ifstream("/proc/" + id + "/comm"), name);
                const long kib = procStatusKiB(id, "VmHWM");
                if (name.empty() || kib == 0)
                    continue; // gone meanwhile
                auto& peak = m_peaks[pid];
                peak.first = name;
                peak.second = std::max(peak.second, kib);
            }
        }
    }

    std::map<int, std::pair<std::string, long>> m_peaks; // pid: name, VmHWM in KiB; the poller's until joined
    std::jthread m_poller{[this](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any wake;
        std::unique_lock lock(m);
        while (!stop.stop_requested()) {
            poll();
            wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        }
    }};
};

std::optional<Resolution> resolutionNamed(const std::string& text) {
    if (text == "720p")
        return Resolution::_720p;
    if (text == "1080p")
        return Resolution::_1080p;
    return std::nullopt;
}

// One road in this process, the figures written to `resultFile`.
int runOneRoad(const fs::path& footage, const fs::path& resultFile, Resolution resolution, int rendersInFlight) {
    ProjectPipeline::setRendersInFlight(rendersInFlight);
    ChildPeaks childPeaks;
    auto dz = std::make_shared<DummyDZInfo>();
    auto info = DZInfo::make(false, "Road Bench");
    info.uploadResolution = resolution;
    dz->setInfo(info);
    Dependencies::Override<DZInfoProviderKey> dzOverride(dz);

    // The music a dropzone has: without it the freefall cut, whose sound is music alone, is not made and its step
    // retries until it gives up, so the round never reaches the upload step.
    writeDropzoneMusic(MusicStore(DataFolders::music()));
    const int cores = usableCores();
    const std::string loadBefore = loadAverage();
    tools::RoadDriver road;
    road.importFootage(footage, CameraType::videographer);
    std::cerr << fmt::format("[{} cores] imported in {:.1f} s\n", cores, road.importSeconds());
    // The renders' wall time: the spans in which at least one render is at work. Shared with the observer, which
    // the steps keep after the road.
    struct RenderSpans {
        std::set<const PipelineStep*> rendering;
        double wall = 0;
        double since = 0;
        std::size_t most = 0;
    };
    auto spans = std::make_shared<RenderSpans>();
    const double wall = road.run([cores, spans](double at, const PipelineStep& step) {
        std::cerr << fmt::format("[{} cores] {:7.1f}s {:<32} {}\n", cores, at, step.title(), statusDescription(step.status()));
        if (step.type() != ProcessStepType::render)
            return;
        auto& rendering = spans->rendering;
        const bool before = !rendering.empty();
        if (step.status() == StepStatus::running())
            rendering.insert(&step);
        else
            rendering.erase(&step);
        spans->most = std::max(spans->most, rendering.size());
        if (!before && !rendering.empty())
            spans->since = at;
        else if (before && rendering.empty())
            spans->wall += at - spans->since;
    });
    const auto steps = road.steps();
    tools::RoadDriver::printSteps(std::cerr, steps);
    const auto peaks = childPeaks.finish();
    auto peakMiB = [&](const std::string& name) { return peaks.count(name) ? peaks.at(name).kib / 1024.0 : 0.0; };
    const double roadMiB = procStatusKiB("self", "VmHWM") / 1024.0;
    std::cerr << fmt::format("[{} cores] peak memory (VmHWM): road process {:.0f} MiB", cores, roadMiB);
    for (const auto& [name, peak] : peaks)
        std::cerr << fmt::format(", {} {:.0f} MiB ({} process{})", name, peak.kib / 1024.0, peak.processes,
                                 peak.processes == 1 ? "" : "es");
    std::cerr << "\n";

    nlohmann::json result;
    result["cores"] = cores;
    result["loadBefore"] = loadBefore;
    result["loadAfter"] = loadAverage();
    result["importSeconds"] = road.importSeconds();
    result["wallSeconds"] = wall;
    result["failed"] = road.failed();
    result["renderWallSeconds"] = spans->wall;
    result["rendersInFlight"] = spans->most;
    result["peakMiB"] = {{"road", roadMiB}, {"corrabin", peakMiB("corrabin")}, {"mirelet", peakMiB("mirelet")}};
    for (const auto& s : steps)
        result["steps"].push_back({{"title", s.title}, {"type", processStepType::name(s.type)}, {"seconds", s.seconds},
                                   {"status", s.status}, {"retries", s.retries}});
    std::ofstream(resultFile) << result.dump(1);
    return road.failed() ? 1 : 0;
}

struct Round {
    nlohmann::json figures;
    bool ok = false;
};

// The share table of one core count over its good rounds: median wall, each step's median work and share.
void printSummary(const std::string& label, const std::vector<Round>& rounds) {
    std::vector<const nlohmann::json*> good;
    for (const auto& r : rounds)
        if (r.ok)
            good.push_back(&r.figures);
    std::cout << "\n" << label << ": " << good.size() << " of " << rounds.size() << " rounds reached the upload step\n";
    if (good.empty())
        return;
    std::vector<double> walls, imports, waits, renderWalls, mostRendering;
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> work;
    for (const auto* f : good) {
        walls.push_back(f->at("wallSeconds").get<double>());
        imports.push_back(f->at("importSeconds").get<double>());
        double busy = f->at("renderWallSeconds").get<double>();
        renderWalls.push_back(busy);
        mostRendering.push_back(f->at("rendersInFlight").get<double>());
        for (const auto& s : f->at("steps")) {
            const std::string type = s.at("type").get<std::string>();
            const std::string name = (type == "render" ? "render: " : "") + s.at("title").get<std::string>();
            if (!work.count(name))
                order.push_back(name);
            work[name].push_back(s.at("seconds").get<double>());
            if (type != "render")
                busy += s.at("seconds").get<double>();
        }
        waits.push_back(f->at("wallSeconds").get<double>() - busy);
    }
    const double wall = median(walls);
    std::cout << fmt::format("  {:<44} {:>9.1f} s\n", "road wall time (median)", wall);
    for (const auto& name : order) {
        const double s = median(work[name]);
        std::cout << fmt::format("  {:<44} {:>9.1f} s {:>6.1f} %\n", name, s, 100 * s / wall);
    }
    const double r = median(renderWalls);
    std::cout << fmt::format("  {:<44} {:>9.1f} s {:>6.1f} %\n",
                             fmt::format("renders' wall time (up to {:.0f} at once)", median(mostRendering)), r,
                             100 * r / wall);
    const double w = median(waits);
    std::cout << fmt::format("  {:<44} {:>9.1f} s {:>6.1f} %\n", "waiting (no step at work)", w, 100 * w / wall);
    std::cout << fmt::format("  {:<44} {:>9.1f} s\n", "import before the road (median)", median(imports));
    for (const auto* f : good) {
        const auto& peak = f->at("peakMiB");
        std::cout << fmt::format("  round: wall {:.1f} s, load average {} before, {} after; peak memory: road process "
                                 "{:.0f} MiB, corrabin {:.0f} MiB, mirelet {:.0f} MiB\n",
                                 f->at("wallSeconds").get<double>(), f->at("loadBefore").get<std::string>(),
                                 f->at("loadAfter").get<std::string>(), peak.at("road").get<double>(),
                                 peak.at("corrabin").get<double>(), peak.at("mirelet").get<double>());
    }
}

} // namespace

constexpr const char* kUsage =
    "usage: vlm-road-bench FOLDER [--rounds N] [--seconds S] [--resolution 720p|1080p] [--pin CPUS] "
    "[--only all|pinned] [--renders-in-flight N] [--keep]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage,
                                                     {{"--rounds", true},
                                                      {"--seconds", true},
                                                      {"--resolution", true},
                                                      {"--pin", true},
                                                      {"--only", true},
                                                      {"--renders-in-flight", true},
                                                      {"--keep"},
                                                      // One round, started by the bench itself.
                                                      {"--road", true},
                                                      {"--home", true},
                                                      {"--result", true}}))
        return *exit;
    std::optional<fs::path> folder, road, home, result;
    int rounds = 2;
    int seconds = 60;
    std::string resolution = "1080p";
    bool keep = false;
    std::string pin = "0,1";
    std::string only;
    int rendersInFlight = ProjectPipeline::allRenders;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--rounds" && more)
            rounds = std::max(0, std::atoi(argv[++i])); // 0: only the footage is written
        else if (a == "--seconds" && more)
            seconds = std::max(10, std::atoi(argv[++i]));
        else if (a == "--resolution" && more)
            resolution = argv[++i];
        else if (a == "--pin" && more)
            pin = argv[++i];
        else if (a == "--only" && more)
            only = argv[++i];
        else if (a == "--renders-in-flight" && more) {
            const std::string n = argv[++i];
            rendersInFlight = !n.empty() && n.size() < 4 && n.find_first_not_of("0123456789") == std::string::npos
                                  ? std::atoi(n.c_str())
                                  : -1; // refused below
        }
        else if (a == "--keep")
            keep = true;
        else if (a == "--road" && more)
            road = argv[++i];
        else if (a == "--home" && more)
            home = argv[++i];
        else if (a == "--result" && more)
            result = argv[++i];
        else
            folder = a;
    }
    const auto res = resolutionNamed(resolution);
    const bool pinOk = !pin.empty() && pin.find_first_not_of("0123456789,-") == std::string::npos;
    if (!res || (!folder && !road) || !pinOk || !(only.empty() || only == "all" || only == "pinned") || rendersInFlight < 0) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    if (road) {
        // One round, started by the bench itself.
        if (!home || !result)
            return 2;
        // A relative XDG folder is ignored by readers of the variable, which then fall back on the user's real
        // data folder.
        home = fs::absolute(*home);
        // Before anything reads them: the data folder and the state of this process and of the services it
        // starts (they inherit the environment).
        ::setenv("XDG_DATA_HOME", (*home / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (*home / "state").c_str(), 1);
        tools::RoadDriver::logWarnings();
        QCoreApplication app(argc, argv);
        try {
            return runOneRoad(*road, *result, *res, rendersInFlight);
        } catch (const std::exception& e) {
            std::cerr << "road failed: " << e.what() << "\n";
            return 1;
        }
    }

    QCoreApplication app(argc, argv);
    const fs::path base = fs::absolute(*folder);
    const fs::path footage = base / fmt::format("jump-{}s-2.7K", seconds);
    try {
        writeJump(footage, seconds);
    } catch (const std::exception& e) {
        std::cerr << "cannot write the footage: " << e.what() << "\n";
        return 1;
    }
    if (rounds == 0)
        return 0;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    struct Config {
        std::string label;
        bool pinned;
    };
    const std::vector<Config> configs{{fmt::format("{} cores", usableCores()), false}, {"2 cores (taskset -c " + pin + ")", true}};
    std::map<bool, std::vector<Round>> results;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const Config& config = configs[(r + k) % 2]; // alternating which goes first
            if ((only == "all" && config.pinned) || (only == "pinned" && !config.pinned))
                continue;
            const fs::path runHome = base / fmt::format("run-{}-{}", r + 1, config.pinned ? "pinned" : "all");
            const fs::path figures = base / fmt::format("run-{}-{}.json", r + 1, config.pinned ? "pinned" : "all");
            std::error_code ec;
            fs::remove_all(runHome, ec);
            fs::remove(figures, ec);
            QStringList args;
            for (const auto& a : {std::string("--road"), footage.string(), std::string("--home"), runHome.string(),
                                  std::string("--result"), figures.string(), std::string("--resolution"), resolution,
                                  std::string("--renders-in-flight"), std::to_string(rendersInFlight)})
                args << QString::fromStdString(a);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            if (config.pinned)
                child.start("taskset", QStringList{"-c", QString::fromStdString(pin), QString::fromStdString(self)} + args);
            else
                child.start(QString::fromStdString(self), args);
            std::cerr << fmt::format("\n== round {} of {}, {}\n", r + 1, rounds, config.label);
            child.waitForFinished(-1);
            Round round;
            try {
                std::ifstream in(figures);
                round.figures = nlohmann::json::parse(in);
                round.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                           !round.figures.at("failed").get<bool>();
            } catch (const std::exception&) {
                round.ok = false;
            }
            if (!round.ok)
                std::cerr << fmt::format("round {} on {} did not reach the upload step\n", r + 1, config.label);
            results[config.pinned].push_back(std::move(round));
            if (!keep)
                fs::remove_all(runHome, ec);
        }
    }

    std::cout << fmt::format("\nThe road of one jump: four {} s 2.7K clips at 60 Mbit/s, renders at {}, {} rounds "
                             "alternating, renders in flight together: {}\n",
                             seconds, resolution, rounds,
                             rendersInFlight == ProjectPipeline::allRenders ? std::string("all") : std::to_string(rendersInFlight));
    if (only != "pinned")
        printSummary(configs[0].label, results[false]);
    if (only != "all")
        printSummary(configs[1].label, results[true]);
    auto medianWall = [&](bool pinned) {
        std::vector<double> walls;
        for (const auto& r : results[pinned])
            if (r.ok)
                walls.push_back(r.figures.at("wallSeconds").get<double>());
        return median(walls);
    };
    if (medianWall(false) > 0 && medianWall(true) > 0)
        std::cout << fmt::format("\nwall time on 2 cores / on {}: {:.2f}\n", configs[0].label, medianWall(true) / medianWall(false));
    return 0;
}
