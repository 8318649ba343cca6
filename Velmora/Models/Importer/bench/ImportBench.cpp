// Import throughput against cp: the same files, the same disk, cold source cache for both, in one run.
// Usage: VelmoraImportBench [work folder] [total MiB] [file MiB] [rounds]
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Importer/Importer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {
class ClipAnalysis {};
struct FrameAnalysis {};
} // namespace vlm

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// Analysis answers at once so the background work stays out of the copy's way.
class QuietProvider : public vlm::AnalysisProvider {
public:
    QCoro::Task<vlm::ClipAnalysisRef> analysisForVideo(fs::path) override {
        co_return std::make_shared<vlm::ClipAnalysis>();
    }
    QCoro::Task<vlm::FrameAnalysisRef> analysisForImage(fs::path) override {
        co_return std::make_shared<vlm::FrameAnalysis>();
    }
    QCoro::Task<vlm::ClipAnalysisRef> cachedAnalysisForVideo(fs::path) override { co_return vlm::ClipAnalysisRef(); }
    QCoro::Task<void> removeAnalysisForVideo(fs::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(fs::path) override { co_return; }
};

class NoCodes : public vlm::QRDetector {
public:
    QCoro::Task<std::optional<std::string>> fetchCode() override { co_return std::nullopt; }
};

void writeSource(const fs::path& path, std::size_t bytes) {
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = std::hash<std::string>{}(path.string()) | 1;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < bytes;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const std::size_t n = std::min(bytes - done, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        done += n;
    }
}

// Drops the files' pages so every run reads them from disk.
void evict(const std::vector<fs::path>& files) {
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double run(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// QCoro::waitFor alone never returns when the task throws; the test helper rethrows instead.
template <class T>
T wait(QCoro::Task<T> task) {
    return vlm::test::run(std::move(task));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "import-bench";
    const std::size_t totalMiB = argc > 2 ? std::size_t(std::atol(argv[2])) : 2048;
    const std::size_t fileMiB = argc > 3 ? std::size_t(std::atol(argv[3])) : 256;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const fs::path card = work / "card";
    const fs::path cpTarget = work / "cp";
    const fs::path imports = work / "imports";
    fs::remove_all(work);
    fs::create_directories(card);

    std::vector<fs::path> sources;
    for (std::size_t i = 0; i * fileMiB < totalMiB; ++i) {
        sources.push_back(card / fmt::format("GX01{:04d}.MP4", i + 1));
        writeSource(sources.back(), std::min(fileMiB, totalMiB - i * fileMiB) << 20);
    }
    const double gib = double(totalMiB) / 1024.0;
    std::printf("%zu files, %.2f GiB in %s\n", sources.size(), gib, work.c_str());

    vlm::Dependencies::Override<vlm::ImportFolderProviderKey> folder(
        std::make_shared<vlm::FixedFolderProvider>(imports));
    vlm::Dependencies::Override<vlm::AnalysisProviderKey> provider(std::make_shared<QuietProvider>());
    vlm::Dependencies::Override<vlm::QRDetectorFactoryKey> qr(
        [](const fs::path&) -> std::unique_ptr<vlm::QRDetector> { return std::make_unique<NoCodes>(); });

    std::vector<double> cpTimes, cpSyncTimes, importTimes;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(cpTarget);
        fs::create_directories(cpTarget);
        evict(sources);
        run("sync");
        const double cp = run(fmt::format("cp '{}'/*.MP4 '{}'/", card.string(), cpTarget.string()));
        const double sync = run("sync");
        cpTimes.push_back(cp);
        cpSyncTimes.push_back(cp + sync);
        fs::remove_all(cpTarget);

        fs::remove_all(imports);
        evict(sources);
        run("sync");
        const auto start = std::chrono::steady_clock::now();
        vlm::Importer importer(nullptr, {card}, nullptr);
        const auto copied = wait(importer.doImport());
        const double import = Seconds(std::chrono::steady_clock::now() - start).count();
        importTimes.push_back(import);
        if (copied.size() != sources.size()) {
            std::fprintf(stderr, "imported %zu of %zu files\n", copied.size(), sources.size());
            return 1;
        }
        std::printf("round %d: cp %.2f s (%.0f MiB/s), cp+sync %.2f s (%.0f MiB/s), import %.2f s (%.0f MiB/s)\n",
                    round + 1, cp, totalMiB / cp, cp + sync, totalMiB / (cp + sync), import, totalMiB / import);
        std::fflush(stdout);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double cp = median(cpTimes), cpSync = median(cpSyncTimes), import = median(importTimes);
    std::printf("median: cp %.0f MiB/s, cp+sync %.0f MiB/s, import (flushed, with MD5) %.0f MiB/s\n", totalMiB / cp,
                totalMiB / cpSync, totalMiB / import);
    std::printf("ratio import/cp %.2f, import/(cp+sync) %.2f\n", cp / import, cpSync / import);
    fs::remove_all(work);
    return 0;
}
