// corrabin-bench [seconds=60] [rounds=5] [folder to keep the clips in]: the main edit of the render bench (1080p
// from three 2.7K clips, cross-fades, music) rendered in alternating rounds (a) in this process through the
// Renderer and (b) through the real corrabin service and the application's render client, the same plan, format
// and renderer on both sides. Prints each round, the medians, the median of the rounds' ratios and the
// service's overhead, with the load average. Pin it with `taskset -c 0,1` for the 2-core figures.
//
// corrabin-bench --jump [seconds=60] [rounds=3] [folder]: the four renders of one jump (the main edit, highlights,
// Insta, freefall, from the same clips) through the render service's object in this process, in alternating
// rounds (a) one after another, each with readers of its own, and (b) all requested at once, sharing their
// sources' decodes. Prints wall and CPU time, the frames decoded by each side and whether the files are the same.
// A fifth argument (one-by-one, together, together-private) renders that one side once and prints its peak memory;
// a sixth sets the shared decodes' window (frames).
#include "Corrabin/Corrabin.h"
#include "Platform/Media/SharedVideoDecodes.h"
#include "Platform/Media/VideoFrameReader.h"
#include "RenderClient/XPCRenderClient.h"
#include "RenderComposition/Composition.h"
#include "Rendering/Renderer.h"
#include "Rendering/bench/MainEdit.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/DomainError.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace vlm;
using vlm::bench::MainEdit;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so a change of the system time during a long render cannot bend a figure.
double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// CPU seconds (user and system) a process has used so far: this one, or the service by its process id.
double cpuSeconds(std::optional<pid_t> pid = std::nullopt) {
    // The kernel gives a process's times in /proc in clock ticks; this is the number of ticks per
    // second, needed only for the branch that reads another process.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!pid) {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Whole seconds are added first, the microseconds of both parts together afterwards: 1 s +
        // 2 s and 300000 + 400000 microseconds give 3.7.
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::ifstream in("/proc/" + std::to_string(*pid) + "/stat");
    // Read whole, because the command name in the second field may itself hold spaces and
    // parentheses. Only the last ')' surely ends it, so the split into fields starts two
    // characters after that, behind the space.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th of the line.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double user = 0, system = 0;
    // Counting starts at 3 because the first field left is the third of the line: of "42 (a b) S 1
    // ..." the first word read is "S". A line that ends early stops the loop and leaves the
    // missing times at 0.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stod(field);
        if (i == 15)
            system = std::stod(field);
    }
    // At 100 ticks per second, 250 user and 50 system ticks give 3.0 seconds.
    return (user + system) / double(ticks);
}

// The client's call as a task that does not throw (QCoro::waitFor never returns from a throwing task).
QCoro::Task<std::string> renderThroughService(XPCRenderClient& client, std::string token, fs::path output,
                                              RenderPlan plan, RenderFormat format) {
    // Token, output and plan are taken by value, so the coroutine's own frame holds them while it
    // is suspended. The client is only referenced and has to outlive the task.
    try {
        auto call = client.exportRender("bench", token, output, std::move(plan), format, {},
                                        XPCRenderClient::renderTimeout, [](float) {});
        // Awaited inside the try, so an error of the remote render surfaces here and leaves as
        // text instead of escaping the task.
        co_await std::move(call);
    } catch (...) {
        co_return errorDescription(std::current_exception());
    }
    // Empty text is the sign of success that check() tests for.
    co_return std::string();
}

// Ends the whole process with code 1 at the first failed render, so no median or ratio is ever
// worked out from a run that did not finish. `side` completes the sentence that is printed.
void check(const std::string& failure, const char* side) {
    if (failure.empty())
        return;
    std::fprintf(stderr, "the render %s failed: %s\n", side, failure.c_str());
    std::exit(1);
}

// Holds the whole file in memory for a byte comparison; a file that cannot be opened gives an
// empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one side of a round cost. The numbers are differences between a reading before the requests
// and one after the last reply, except shared.mostHeld, which is taken as it stands.
struct JumpSide {
    double wall = 0, cpu = 0;
    int64_t decoded = 0;
    // Stays at its initial values when the process has no shared decodes.
    SharedVideoDecodes::Stats shared;
};

// The jump's renders through the service object: one after another, or all at once; outputs into `folder`.
JumpSide renderJump(QCoreApplication& app, const fs::path& data, const std::string& folder,
                    const std::vector<MainEdit::Render>& renders, bool together, bool share, std::size_t window = 0) {
    // The exporter is left empty, which selects the mixing export. The data folder has to contain
    // every output below, since the service confines its renders to it.
    Corrabin::Environment environment;
    environment.dataFolder = data;
    environment.clock = Clock::live();
    environment.shareDecodes = share;
    // Making the service sets the process-wide sharing to `share`, so this must come before the
    // window is set and before the counters are read. The setting of the previous call is replaced
    // here.
    auto service = std::make_shared<Corrabin>(environment);
    // A window of 0 means that none was asked for and leaves the present one alone.
    if (share && window > 0)
        SharedVideoDecodes::processWide()->setWindow(window);
    fs::create_directories(data / folder);
    // Filled by a render's worker and read by the main thread, hence the mutex. The outer optional
    // says whether the reply has come, the inner one whether it is an error: outer empty is still
    // running, inner empty is success.
    struct Reply {
        std::mutex mutex;
        std::optional<std::optional<XPCRemoteError>> error;
    };
    // Shared with the completion handlers, so a handler's target lives on whatever happens to this
    // list.
    std::vector<std::shared_ptr<Reply>> replies;
    // Waits for the listed replies in the order of the requests. It must keep running the main
    // thread's events: the exports' steps run there while the workers wait for them, so simply
    // blocking here would stop both sides for good.
    auto finish = [&] {
        for (const auto& reply : replies) {
            for (;;) {
                {
                    // Held only for the look at the reply and released before the events run, so
                    // that a worker can store its reply meanwhile.
                    std::lock_guard lock(reply->mutex);
                    if (reply->error)
                        break;
                }
                // A worker stores its reply without sending this thread an event, so the loop has
                // to come back and look again; 100 ms is the limit given to one pass.
                app.processEvents(QEventLoop::WaitForMoreEvents, 100);
            }
            // Read without the lock: the reply was seen under it above, and a request is answered
            // once, so nobody writes to it any more.
            if (*reply->error)
                check((*reply->error)->description(), "of the jump");
        }
        // Emptied so that the next wait covers new requests only. When the renders run one by one,
        // the last finish() finds an empty list and returns at once.
        replies.clear();
    };
    // The counters may already hold the work of earlier renders, so only the difference counts:
    // 900 before and 1500 after are 600 for this side.
    const SharedVideoDecodes::Stats before =
        SharedVideoDecodes::processWide() ? SharedVideoDecodes::processWide()->stats() : SharedVideoDecodes::Stats{};
    const int64_t decodedBefore = VideoFrameReader::decodedInProcess();
    // Started after the service and the folder are made, so their cost is in neither the wall nor
    // the CPU figure.
    const auto start = Steady::now();
    const double cpuStart = cpuSeconds();
    for (const auto& r : renders) {
        auto reply = std::make_shared<Reply>();
        replies.push_back(reply);
        // Folder and name make the token distinct for each render, as in "token-together-0-" plus
        // the name, so the requests are filed apart. The progress endpoint is required though the
        // bench shows no progress: exportRender answers a request without a valid one with
        // listenerProxyFailed.
        service->exportRender(r.name, "token-" + folder + "-" + r.name, SecurePath(data / folder / (r.name + ".mp4")),
                              SecureRenderPlan(r.plan), SecureRenderFormat(RenderFormat{Resolution::_1080p, r.portrait}),
                              SecureImageRenderConfig(ImageRenderConfig{}), XPCListenerEndpoint(1),
                              [reply](std::optional<XPCRemoteError> error) {
                                  // Usually runs on the render's worker; a request refused for its
                                  // listener is answered on the calling thread, before
                                  // exportRender returns.
                                  std::lock_guard lock(reply->mutex);
                                  reply->error = std::move(error);
                              });
        // For the one-by-one side each render is finished before the next is requested, so two
        // never overlap.
        if (!together)
            finish();
    }
    finish();
    JumpSide side;
    side.wall = secondsSince(start);
    // Counts all threads of this process, and with them the service's workers, since the service
    // object lives here.
    side.cpu = cpuSeconds() - cpuStart;
    side.decoded = VideoFrameReader::decodedInProcess() - decodedBefore;
    if (const auto* decodes = SharedVideoDecodes::processWide()) {
        const auto after = decodes->stats();
        side.shared.decoded = after.decoded - before.decoded;
        side.shared.taken = after.taken - before.taken;
        side.shared.refused = after.refused - before.refused;
        side.shared.refusedBack = after.refusedBack - before.refusedBack;
        side.shared.refusedBehind = after.refusedBehind - before.refusedBehind;
        side.shared.refusedUnsure = after.refusedUnsure - before.refusedUnsure;
        side.shared.refusedHolderWaits = after.refusedHolderWaits - before.refusedHolderWaits;
        side.shared.waits = after.waits - before.waits;
        // A highest value, not a running count: subtracting would turn 12 before and 12 after into
        // 0.
        side.shared.mostHeld = after.mostHeld;
    }
    // The service goes away on return. Its destructor runs events until the workers that sent the
    // last replies have ended, so no worker of this side reaches into the next measurement.
    return side;
}

// The arguments sit one place further than in main's own bench, because argv[1] is "--jump".
// Returns 2 for a wrong side name and 0 at the end; a failed render leaves through check() with 1.
int jumpBench(int argc, char** argv) {
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    // At least one round, so that the medians have a value to work on.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // An empty argument also selects the default, which lets a later argument be given without
    // naming a folder. The default lies outside the run's own folder and so survives the clean-up.
    const fs::path clipFolder = argc > 4 && *argv[4] ? fs::path(argv[4]) : fs::temp_directory_path() / "vlm-render-bench";
    // One side only, once, for its peak memory: "one-by-one", "together" or "together-private" (at once, readers
    // of their own).
    const std::string only = argc > 5 ? argv[5] : "";
    if (!only.empty() && only != "one-by-one" && only != "together" && only != "together-private") {
        std::fprintf(stderr, "the fifth argument is one-by-one, together or together-private, not '%s'\n", only.c_str());
        return 2;
    }
    // The process id keeps the outputs of benches running at the same time apart.
    const fs::path home = fs::temp_directory_path() / ("corrabin-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path data = home / "renders";
    fs::create_directories(data);
    const MainEdit edit = MainEdit::make(seconds, clipFolder);
    const auto renders = edit.jumpRenders();
    double output = 0;
    for (const auto& r : renders)
        output += r.seconds;
    std::printf("corrabin-bench --jump: %d usable cores, load average %s; %zu renders of one jump, %.1f s of 1080p "
                "from 2.7K in all, %d rounds alternating\n",
                test::usableCores(), test::loadAverage().c_str(), renders.size(), output, rounds);
    // Peak memory is a figure of the whole process and never falls, so a second side in the same
    // run could not be told from the first. That is why this mode renders one side and stops.
    if (!only.empty()) {
        const bool together = only != "one-by-one";
        // Raised to at least 2 before the cast, so "-5" becomes 2 and not a huge unsigned number;
        // 0 stands for no window given. It takes effect only for "together", the one side here
        // that shares decodes.
        const std::size_t window = argc > 6 ? static_cast<std::size_t>(std::max(2, std::atoi(argv[6]))) : 0;
        const JumpSide side = renderJump(app, data, "only", renders, together, only == "together", window);
        // On Linux ru_maxrss is in KiB, so the division by 1024 below gives MiB: 2097152 is
        // printed as 2048. It covers the process from its start, not the renders alone.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("  %s%s: %.1f s wall, %.1f s CPU, %lld frames decoded (%lld by shared decoders); peak memory "
                    "%.0f MiB (load %s)\n",
                    only.c_str(), window > 0 ? (", window " + std::to_string(window)).c_str() : "", side.wall, side.cpu, static_cast<long long>(side.decoded),
                    static_cast<long long>(side.shared.decoded), usage.ru_maxrss / 1024.0, test::loadAverage().c_str());
        std::error_code error;
        fs::remove_all(home, error);
        return 0;
    }
    std::vector<double> aloneWall, togetherWall, aloneCpu, togetherCpu;
    for (int round = 0; round < rounds; ++round) {
        JumpSide alone, together;
        for (int side = 0; side < 2; ++side) {
            // Swaps the order each round, so that neither side always profits from files the other
            // has just read. Round 0: side 0 gives true != true, alone first, then together; round
            // 1: side 0 gives true != false, together first.
            const bool shared = (side == 0) != (round % 2 == 0);
            const std::string folder = (shared ? "together-" : "alone-") + std::to_string(round);
            (shared ? together : alone) = renderJump(app, data, folder, renders, shared, shared);
        }
        // Sharing decodes must not change a picture, so the files are compared byte by byte, after
        // both sides are timed. Once one pair differs, the remaining files are not read.
        bool same = true;
        for (const auto& r : renders)
            same = same && bytesOf(data / ("alone-" + std::to_string(round)) / (r.name + ".mp4")) ==
                               bytesOf(data / ("together-" + std::to_string(round)) / (r.name + ".mp4"));
        aloneWall.push_back(alone.wall);
        togetherWall.push_back(together.wall);
        aloneCpu.push_back(alone.cpu);
        togetherCpu.push_back(together.cpu);
        // Only the together side is printed with these counters; the other side's renders have
        // readers of their own.
        const auto& s = together.shared;
        std::printf("  round %d: one after another %6.1f s (%.1f s CPU, %lld frames decoded); together %6.1f s "
                    "(%.1f s CPU, %lld frames decoded: %lld by the shared decoders, which gave %lld; %lld asks read "
                    "alone: %lld going back, %lld behind the window, %lld unsure, %lld holder waiting; %lld waits; "
                    "at most %lld frames in a window); wall %.3f, CPU %.3f; files %s (load %s)\n",
                    round + 1, alone.wall, alone.cpu, static_cast<long long>(alone.decoded), together.wall,
                    together.cpu, static_cast<long long>(together.decoded), static_cast<long long>(s.decoded),
                    static_cast<long long>(s.taken), static_cast<long long>(s.refused),
                    static_cast<long long>(s.refusedBack), static_cast<long long>(s.refusedBehind),
                    static_cast<long long>(s.refusedUnsure), static_cast<long long>(s.refusedHolderWaits),
                    static_cast<long long>(s.waits), static_cast<long long>(s.mostHeld), together.wall / alone.wall,
                    together.cpu / alone.cpu, same ? "the same" : "DIFFERENT", test::loadAverage().c_str());
        // Shows each round as it ends even when the output goes to a pipe or a file, where it
        // would otherwise wait in the buffer.
        std::fflush(stdout);
        // Removed after the comparison, so the disk holds the outputs of one round at most.
        for (const char* side : {"alone-", "together-"})
            fs::remove_all(data / (side + std::to_string(round)));
    }
    // The ratios here are quotients of the medians, unlike the per-round ratios above: medians of
    // 30 s together and 40 s alone give 0.750, and below 1 means that together was quicker.
    std::printf("  medians of %d: one after another %.1f s wall, %.1f s CPU; together %.1f s wall, %.1f s CPU; "
                "together/alone %.3f wall, %.3f CPU; load %s\n",
                rounds, test::median(aloneWall), test::median(aloneCpu), test::median(togetherWall),
                test::median(togetherCpu), test::median(togetherWall) / test::median(aloneWall),
                test::median(togetherCpu) / test::median(aloneCpu), test::loadAverage().c_str());
    std::error_code error;
    fs::remove_all(home, error);
    return 0;
}

} // namespace

constexpr const char* kUsage = "usage: corrabin-bench [seconds=60] [rounds=5] [clip folder]\n"
                               "       corrabin-bench --jump [seconds=60] [rounds=3] [clip folder] "
                               "[one-by-one|together|together-private] [window frames]";

int main(int argc, char** argv) {
    // A value means that the run ends here with it as the exit code; without one the arguments are
    // fit to go on with.
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, {{"--jump"}}))
        return *exit;
    if (argc > 1 && std::string(argv[1]) == "--jump")
        return jumpBench(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path clipFolder = argc > 3 && *argv[3] ? fs::path(argv[3]) : fs::temp_directory_path() / "vlm-render-bench";
    const fs::path home = fs::temp_directory_path() / ("corrabin-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    // Made after the two variables are set, as is everything below that may look up a folder; a
    // child process inherits the environment as it is when it starts.
    QCoreApplication app(argc, argv);
    // The service and its properties file are looked for beside this program, by the path it was
    // started with.
    const fs::path serviceDir = fs::path(argv[0]).parent_path();
    // Both sides write into the data folder of the service's bundle, because the service refuses
    // an output outside its own.
    const fs::path data = Bundle::fromPropertiesFile(serviceDir / Bundle::propertiesFileName, serviceDir / "corrabin").dataFolder();
    fs::create_directories(data);

    const MainEdit edit = MainEdit::make(seconds, clipFolder);
    const RenderPlan renderPlan = edit.plan();
    const RenderFormat format{Resolution::_1080p, false};

    XPCClientOptions options;
    options.serviceDirectory = serviceDir;
    options.clock = Clock::live();
    XPCRenderClient client(options);
    // Start the service once, so its start-up is not counted.
    {
        // A copy cut down to its first step gives a short render that brings the service up; the
        // edit that is measured stays whole.
        MainEdit shortEdit = edit;
        shortEdit.steps.resize(1);
        auto warm = renderThroughService(client, "warm", data / "warm.mp4", shortEdit.plan(), format);
        check(QCoro::waitFor(std::move(warm)), "to start the service");
    }

    std::printf("corrabin-bench: %d usable cores, load average %s; %zu steps, %.1f s of 1080p from 2.7K, %d rounds "
                "alternating\n",
                test::usableCores(), test::loadAverage().c_str(), edit.steps.size(), edit.length, rounds);
    std::vector<double> local, service, ratios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        // cpuA and cpuB stay 0 when there is no usable figure, and the ratios below check for
        // that.
        double a = 0, b = 0, cpuA = 0, cpuB = 0;
        for (int side = 0; side < 2; ++side) {
            // True for the in-process side. Round 0 runs it first, round 1 runs the service first,
            // and so on in turn, so a warm cache does not always favour the same side.
            if ((side == 0) == (round % 2 == 0)) {
                const auto start = Steady::now();
                const double cpuStart = cpuSeconds();
                // Built inside the timed part, because the service also builds its composition and
                // renderer for each request.
                Renderer renderer("bench", std::make_shared<Composition>(renderPlan, format, ImageRenderConfig{}, true));
                try {
                    renderer.render(data / "local.mp4", {});
                } catch (...) {
                    check(errorDescription(std::current_exception()), "in this process");
                }
                // The wall time is taken before the CPU time is read, so reading it is not
                // counted.
                local.push_back(a = secondsSince(start));
                cpuA = cpuSeconds() - cpuStart;
            } else {
                const auto start = Steady::now();
                // Noted before the render and compared afterwards: a restarted service counts its
                // CPU time from zero again, and the difference would mean nothing.
                const auto pid = client.client().servicePID();
                // Service and client are added up, since the client's share of the work is part of
                // what going through the service costs.
                const double cpuStart = cpuSeconds(pid) + cpuSeconds();
                auto call = renderThroughService(client, "bench-" + std::to_string(round), data / "service.mp4",
                                                 renderPlan, format);
                // Waiting runs this thread's event loop until the task is done, and a failure
                // comes back as text.
                check(QCoro::waitFor(std::move(call)), "through corrabin");
                service.push_back(b = secondsSince(start));
                // The service's own CPU time and the client's (same process id: no restart in between).
                if (pid && client.client().servicePID() == pid)
                    cpuB = cpuSeconds(pid) + cpuSeconds() - cpuStart;
            }
        }
        // The two runs of a round lie close together in time, so a slow change in the machine's
        // load touches both and largely cancels out in their ratio.
        ratios.push_back(b / a);
        // A round that lacks either CPU figure is left out, so that a 0 does not pull the median
        // down.
        if (cpuA > 0 && cpuB > 0)
            cpuRatios.push_back(cpuB / cpuA);
        std::printf("  round %d: in process %6.2f s (%.1f s CPU), through corrabin %6.2f s (%.1f s CPU, service and "
                    "client), ratio %.3f wall, %.3f CPU (load %s)\n",
                    round + 1, a, cpuA, b, cpuB, b / a, cpuA > 0 ? cpuB / cpuA : 0.0, test::loadAverage().c_str());
        std::fflush(stdout);
    }
    // The median of the ratios can differ from the ratio of the medians. In-process times of 10,
    // 20, 30 and service times of 11, 30, 31 have medians 20 and 30, a ratio of 1.5, while the
    // rounds' ratios 1.1, 1.5 and 1.03 have the median 1.1. The overhead is taken from the latter:
    // 1.1 is printed as +10.0 %.
    const double a = test::median(local), b = test::median(service), r = test::median(ratios);
    std::printf("  in process %.2f s, through corrabin %.2f s (medians of %d): ratio %.3f of the medians, %.3f median "
                "of the rounds' ratios; service overhead %+.1f %% wall time, %+.1f %% CPU time (median of the rounds' "
                "CPU ratios); load %s\n",
                a, b, rounds, b / a, r, (r - 1) * 100, (test::median(cpuRatios) - 1) * 100, test::loadAverage().c_str());
    // With an error code the removal does not throw, so leftovers that cannot be deleted do not
    // spoil a finished run.
    std::error_code error;
    fs::remove_all(home, error);
    return 0;
}
