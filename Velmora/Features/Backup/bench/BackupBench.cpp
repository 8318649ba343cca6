// Backing up import folders to another folder against cp -r + sync of the same folders, in one run: cold
// source cache for both, the two sides alternating (by round), medians, since the machine is shared. The
// backup hashes every file as it copies it, flushes each copy before naming it and checks the hash against the
// MD5 recorded at import, which cp does not. Run it pinned (taskset -c 0,1) for the two-core figure; the load
// average is printed at the start and the end.
// Usage: VelmoraBackupBench [work folder] [total MiB] [file MiB] [rounds] [settle seconds]
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Features/Backup/BackupPass.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Importer/bench/BenchFiles.h"
#include "TYHelpers/ToolArguments.h"

#include <fmt/format.h>

#include <fstream>
#include <string>

#include <sched.h>

using namespace vlm::bench;

namespace {

void printLoad() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load average: %s\n", load.c_str());
    std::fflush(stdout);
}

} // namespace

constexpr const char* kUsage =
    "usage: VelmoraBackupBench [work folder] [total MiB=2048] [file MiB=256] [rounds=5] [settle seconds]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "backup-bench";
    const std::size_t totalMiB = argc > 2 ? std::size_t(std::atol(argv[2])) : 2048;
    const std::size_t fileMiB = argc > 3 ? std::size_t(std::atol(argv[3])) : 256;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    if (argc > 5)
        settleSeconds = std::atof(argv[5]);
    const fs::path imports = work / "imports";
    const fs::path projects = work / "projects2";
    const fs::path drive = work / "drive";
    const fs::path cpTarget = work / "cp";
    fs::remove_all(work);
    fs::create_directories(projects);

    // Folders of four clips each, recorded in their checksum lists as an import leaves them.
    std::vector<fs::path> sources;
    for (std::size_t i = 0; i * fileMiB < totalMiB; ++i) {
        const fs::path folder = imports / fmt::format("2025_0301_{:04d}", i / 4);
        fs::create_directories(folder);
        sources.push_back(folder / fmt::format("GX01{:04d}.MP4", i + 1));
        writeSource(sources.back(), std::min(fileMiB, totalMiB - i * fileMiB) << 20);
        const auto md5 = vlm::FileCopier::md5OfFile(sources.back());
        std::ofstream(folder / "_vlm_checksums.md5", std::ios::app)
            << vlm::importpaths::checksumLine(*md5, sources.back().filename().string());
        std::ofstream(folder / "_vlm_import_finished.txt");
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("%zu files, %.2f GiB in %s, %d cores, %d rounds, each side after %.0f s of settling\n",
                sources.size(), double(totalMiB) / 1024.0, work.c_str(), cores, rounds, settleSeconds);
    printLoad();

    auto timeCpSync = [&] {
        fs::remove_all(cpTarget);
        startCold(sources);
        const double cp = run(fmt::format("cp -r '{}' '{}'", imports.string(), cpTarget.string()));
        const double sync = run("sync");
        fs::remove_all(cpTarget);
        return cp + sync;
    };
    auto timeBackup = [&] {
        fs::remove_all(drive);
        for (const auto& entry : fs::directory_iterator(imports))
            fs::remove(entry.path() / "_VLM_BackedUp");
        startCold(sources);
        const auto start = std::chrono::steady_clock::now();
        const vlm::BackupPass pass(imports, projects, std::make_shared<vlm::FileCopier>(),
                                   std::chrono::system_clock::now());
        const auto result = pass.run({{"Bench", drive, [] { return std::optional<std::int64_t>(1LL << 50); }}});
        const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
        if (result.error) {
            std::fprintf(stderr, "backup failed: %s\n", vlm::describe(result.error).c_str());
            std::exit(1);
        }
        fs::remove_all(drive);
        return seconds;
    };

    std::vector<double> cpSyncTimes, backupTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        double cpSync = 0, backup = 0;
        if (round % 2 == 0) {
            cpSync = timeCpSync();
            backup = timeBackup();
        } else {
            backup = timeBackup();
            cpSync = timeCpSync();
        }
        cpSyncTimes.push_back(cpSync);
        backupTimes.push_back(backup);
        ratios.push_back(cpSync / backup);
        std::printf("round %d: cp -r+sync %.2f s (%.0f MiB/s), backup %.2f s (%.0f MiB/s), ratio %.2f\n", round + 1,
                    cpSync, totalMiB / cpSync, backup, totalMiB / backup, cpSync / backup);
        std::fflush(stdout);
    }
    std::printf("median: cp -r+sync %.0f MiB/s, backup (hashed as copied, flushed, MD5 checked) %.0f MiB/s\n",
                totalMiB / median(cpSyncTimes), totalMiB / median(backupTimes));
    std::printf("ratio backup/(cp -r+sync): median of rounds %.2f, of medians %.2f\n", median(ratios),
                median(cpSyncTimes) / median(backupTimes));
    printLoad();
    fs::remove_all(work);
    return 0;
}
