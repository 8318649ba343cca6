// What the copy benchmarks share: pseudo-random source files, dropping their pages so every run reads from
// disk, timing a shell command, and medians. For bench programs only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vlm::bench {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

inline void writeSource(const fs::path& path, std::size_t bytes) {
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
inline void evict(const std::vector<fs::path>& files) {
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

inline double run(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// A virtual machine may hand memory freed by a run back to its host a couple of seconds later (free page
// reporting); until then those pages are cheap to take again, after it each page costs a fault in the host. So
// whichever side ran right after the other's copies were deleted got cheaper memory. By default each side starts
// once the machine has settled (4 s), as an import after idle time does; 0 runs them back to back.
inline double settleSeconds = 4;

// Each side starts with the sources only on disk, nothing waiting to be written, and a settled machine.
inline void startCold(const std::vector<fs::path>& sources) {
    evict(sources);
    run("sync");
    std::this_thread::sleep_for(Seconds(settleSeconds));
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace vlm::bench
