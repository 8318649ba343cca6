// The evictor's passes: empty shells, then uploaded and backed-up projects beyond the target (oldest first),
// then backed-up, allocated import folders that no loaded project uses. It deletes nothing that lacks a
// verified backup (empty shells aside) and never removes the folder of a loaded project from under it.
// Blocking: runs off the main thread; the hooks are where the app hops to the main thread.
#pragma once

#include "TYTime/TYTime.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

namespace vlm {

struct EvictorHooks {
    // Deletes the loaded project whose folder this is (through the project list); false when none is loaded
    // there. May throw.
    std::function<bool(const std::filesystem::path&)> projectPathDeleter;
    // Canonical paths of the import files the loaded projects use.
    std::function<std::set<std::filesystem::path>()> activeFiles;
    // Canonical folders of the loaded projects.
    std::function<std::set<std::filesystem::path>()> loadedProjectFolders;
    // Free bytes of the system volume; absent when unreadable.
    std::function<std::optional<std::int64_t>()> diskFreeSpace;
};

struct EvictionCounts {
    int nonEvictableProjectCount = 0;
    int evictableProjectCount = 0;
};

class Evictor {
public:
    static constexpr int minimumEvictableProjectsToKeep = 10;
    static constexpr std::int64_t enoughFreeSpace = 99'999'999'999;

    Evictor(std::filesystem::path projectsFolder, std::filesystem::path importsFolder, int targetToKeep,
            EvictorHooks hooks);

    // 200 for a system volume over 800 GB, else 75; 50 when its size cannot be read.
    static int targetForVolumeSize(std::optional<double> totalBytes);

    // One run: the three passes in order. Never throws.
    EvictionCounts run(Date now) const;

    void clearEmptyShells(Date now) const;
    EvictionCounts evictProjects(Date now) const;
    void evictImports(Date now) const;

private:
    bool isLoaded(const std::filesystem::path& folder, const std::set<std::filesystem::path>& loaded) const;

    std::filesystem::path m_projectsFolder;
    std::filesystem::path m_importsFolder;
    int m_target;
    EvictorHooks m_hooks;
};

} // namespace vlm
