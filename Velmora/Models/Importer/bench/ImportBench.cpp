// Import throughput against cp + sync: the same files, the same disk, cold source cache for both, in one run.
// The two sides alternate (ABBA by round) and the figures are medians, since the machine is shared. Run it
// pinned (taskset -c 0,1) for the two-core figure.
// Usage: VelmoraImportBench [work folder] [total MiB] [file MiB] [rounds] [settle seconds]
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/Md5.h"
#include "Velmora/Models/Importer/bench/BenchFiles.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// User plus system time of this process (every thread) or of its waited-for children.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    // A timeval splits the time into whole seconds and microseconds: 2 and 500000 give 2.5.
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
using Seconds = std::chrono::duration<double>;
using namespace vlm::bench;

// The import's map, or its error as text; QCoro::waitFor alone would never return when the import throws.
QCoro::Task<std::size_t> importCard(fs::path card, std::string* error) {
    try {
        vlm::Importer importer(nullptr, {card}, nullptr);
        auto importing = importer.doImport();
        const auto copied = co_await std::move(importing);
        co_return copied.size();
    } catch (const std::exception& e) {
        *error = e.what();
    }
    // Reached after a caught exception only; the caller tells this zero from an empty import by
    // the error text.
    co_return std::size_t{0};
}

// The digest alone: one stream, and eight side by side in the lanes, over the same bytes in memory.
void printDigestSpeeds() {
    constexpr std::size_t kLane = 32 << 20;
    std::vector<unsigned char> bytes(vlm::Md5::lanes * kLane);
    // The product is taken before the shift, so neighbouring bytes differ: index 0 gives 0, index
    // 1 gives 187.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    auto start = std::chrono::steady_clock::now();
    vlm::Md5 alone;
    alone.update(bytes.data(), bytes.size());
    const double aloneSeconds = Seconds(std::chrono::steady_clock::now() - start).count();
    std::vector<vlm::Md5> streams(vlm::Md5::lanes);
    std::vector<vlm::Md5*> pointers;
    std::vector<const unsigned char*> data;
    // Lane 1 starts 33554432 bytes in, and so on, so together the lanes cover the very bytes the
    // single stream hashed. The streams vector has its full size before addresses are taken, which
    // keeps the pointers valid.
    for (std::size_t lane = 0; lane < vlm::Md5::lanes; ++lane) {
        pointers.push_back(&streams[lane]);
        data.push_back(bytes.data() + lane * kLane);
    }
    start = std::chrono::steady_clock::now();
    // The last argument counts blocks, not bytes: 32 MiB in MD5's 64-byte blocks is 524288 for
    // each lane.
    vlm::Md5::updateBlocksTogether(pointers.data(), data.data(), pointers.size(), kLane / vlm::Md5::blockSize);
    const double lanesSeconds = Seconds(std::chrono::steady_clock::now() - start).count();
    std::printf("MD5 on one processor: one stream %.0f MB/s, %zu side by side %.0f MB/s in all\n",
                double(bytes.size()) / aloneSeconds / 1e6, vlm::Md5::lanes, double(bytes.size()) / lanesSeconds / 1e6);
}

} // namespace

// The defaults named here are written again in main, so change both together.
constexpr const char* kUsage =
    "usage: VelmoraImportBench [work folder] [total MiB=2048] [file MiB=256] [rounds=5] [settle seconds]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    // Must exist before the first import, because waitFor runs a Qt event loop.
    QCoreApplication app(argc, argv);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "import-bench";
    const std::size_t totalMiB = argc > 2 ? std::size_t(std::atol(argv[2])) : 2048;
    const std::size_t fileMiB = argc > 3 ? std::size_t(std::atol(argv[3])) : 256;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    if (argc > 5)
        settleSeconds = std::atof(argv[5]);
    const fs::path card = work / "card";
    const fs::path cpTarget = work / "cp";
    const fs::path imports = work / "imports";
    // Whatever the work folder holds is deleted here and again at the end, so it has to be a
    // folder used for nothing else.
    fs::remove_all(work);
    fs::create_directories(card);

    std::vector<fs::path> sources;
    // The last file takes the remainder: 600 MiB in files of 256 gives 256, 256 and 88.
    for (std::size_t i = 0; i * fileMiB < totalMiB; ++i) {
        sources.push_back(card / fmt::format("GX01{:04d}.MP4", i + 1));
        writeSource(sources.back(), std::min(fileMiB, totalMiB - i * fileMiB) << 20);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The affinity mask reflects pinning by taskset, which a count of the machine's processors
    // would not; 0 is printed when the call fails.
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("%zu files, %.2f GiB in %s, %d cores, %d rounds, each side after %.0f s of settling\n",
                sources.size(), double(totalMiB) / 1024.0, work.c_str(), cores, rounds, settleSeconds);

    printDigestSpeeds();
    // Has to be in place before the first import and stay alive through the last one.
    vlm::QuietImport quiet(imports);

    double cpCpu = 0, importCpu = 0; // of the last round
    // cp may return while its data is still only in the page cache, so the sync after it belongs
    // to the measured time. Clearing the old target and the cold start come before the clock and
    // the CPU reading, and the deletion comes after both.
    auto timeCpSync = [&] {
        fs::remove_all(cpTarget);
        fs::create_directories(cpTarget);
        startCold(sources);
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        // The quotes keep blanks in the folder names together, while *.MP4 stays outside them so
        // that the shell expands it.
        const double cp = run(fmt::format("cp '{}'/*.MP4 '{}'/", card.string(), cpTarget.string()));
        const double sync = run("sync");
        cpCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        fs::remove_all(cpTarget);
        return cp + sync;
    };
    auto timeImport = [&] {
        fs::remove_all(imports);
        startCold(sources);
        // The import runs inside this process, so its CPU time is read from the process itself,
        // not from its children as for cp.
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        const std::size_t copied = QCoro::waitFor(importCard(card, &error));
        const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
        importCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        // A short import would look fast, so it ends the whole benchmark instead of entering the
        // medians.
        if (!error.empty() || copied != sources.size()) {
            std::fprintf(stderr, "imported %zu of %zu files: %s\n", copied, sources.size(), error.c_str());
            std::exit(1);
        }
        fs::remove_all(imports);
        return seconds;
    };

    std::vector<double> cpSyncTimes, importTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        double cpSync = 0, import = 0;
        // Two successive rounds run cp, import, import, cp, so a steady drift in the machine's
        // speed weighs on both sides alike.
        if (round % 2 == 0) {
            cpSync = timeCpSync();
            import = timeImport();
        } else {
            import = timeImport();
            cpSync = timeCpSync();
        }
        cpSyncTimes.push_back(cpSync);
        importTimes.push_back(import);
        // Both sides move the same bytes, so time over time is the ratio of speeds: 8 s for cp and
        // sync against 4 s for the import gives 2, the import being twice as fast.
        ratios.push_back(cpSync / import);
        double load[3] = {};
        ::getloadavg(load, 3);
        std::printf(
            "round %d: cp+sync %.2f s (%.0f MiB/s, CPU %.2f s), import %.2f s (%.0f MiB/s, CPU %.2f s), "
            "ratio %.2f, load %.2f, streams hashed side by side %.1f\n",
            round + 1, cpSync, totalMiB / cpSync, cpCpu, import, totalMiB / import, importCpu,
            cpSync / import, load[0], vlm::Md5Together::shared().meanLanes());
        std::fflush(stdout);
    }
    std::printf("median: cp+sync %.0f MiB/s, import (flushed, with MD5) %.0f MiB/s\n",
                totalMiB / median(cpSyncTimes), totalMiB / median(importTimes));
    // The two figures can differ. With cp times 8, 10, 6 and import times 4, 10, 5 the round
    // ratios are 2, 1 and 1.2, median 1.2, while the medians 8 and 5 give 1.6.
    std::printf("ratio import/(cp+sync): median of rounds %.2f, of medians %.2f\n", median(ratios),
                median(cpSyncTimes) / median(importTimes));
    fs::remove_all(work);
    return 0;
}
