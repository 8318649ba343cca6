// One backup pass (to two drive folders) or one eviction run over real folders, in its own process so that the
// kill test can stop it with SIGKILL at any moment.
// Usage: VelmoraBackupKillHelper backup|evict <imports> <projects> <drive>... ; the clock runs two days ahead so
// every folder is old enough to be due and evictable.
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Features/Backup/BackupPass.h"
#include "Velmora/Features/Backup/Evictor.h"
#include "TYHelpers/ToolArguments.h"

#include <chrono>
#include <cstdio>
#include <string>

constexpr const char* kUsage = "usage: VelmoraBackupKillHelper backup|evict <imports> <projects> <drive>...";

int main(int argc, char** argv) {
    using namespace vlm;
    if (const auto exit = tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc < 4) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    const std::string mode = argv[1];
    const auto now = std::chrono::system_clock::now() + std::chrono::hours(48);
    if (mode == "backup") {
        std::vector<BackupDrive> drives;
        for (int i = 4; i < argc; ++i)
            drives.push_back({"Drive " + std::to_string(i - 3), std::filesystem::path(argv[i]),
                              [] { return std::optional<std::int64_t>(10'000'000'000); }});
        const BackupPass pass(argv[2], argv[3], std::make_shared<FileCopier>(), now);
        const auto result = pass.run(drives);
        if (result.error) {
            std::fprintf(stderr, "%s\n", describe(result.error).c_str());
            return 1;
        }
        return 0;
    }
    if (mode == "evict") {
        EvictorHooks hooks;
        hooks.projectPathDeleter = [](const std::filesystem::path&) { return false; };
        hooks.diskFreeSpace = [] { return std::optional<std::int64_t>(0); };
        const Evictor evictor(argv[3], argv[2], 0, hooks);
        evictor.run(now);
        return 0;
    }
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}
