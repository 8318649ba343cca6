/*
 * Frees space on this machine by removing folders in three passes: old shells without content,
 * projects beyond a target number, and import folders that are no longer needed. Each pass lists
 * the folders afresh and asks the folder classes whether one may go. What the running application
 * still uses is learnt through the hooks, and their answers are compared as canonical paths. A
 * hook may be unset, in which case it counts as an empty answer.
 */
#include "Velmora/Features/Backup/Evictor.h"

#include "Platform/Log/Log.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Features/Backup/BackupFiles.h"
#include "Velmora/Features/Backup/ImportFolderForBackup.h"
#include "Velmora/Features/Backup/ProjectFolderForBackup.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

namespace vlm {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Evictor::Evictor(fs::path projectsFolder, fs::path importsFolder, int targetToKeep, EvictorHooks hooks)
    : m_projectsFolder(std::move(projectsFolder)), m_importsFolder(std::move(importsFolder)), m_target(targetToKeep),
      m_hooks(std::move(hooks)) {}

// Sizes are in decimal gigabytes and the limit is exclusive: 800,000,000,000 bytes gives 75,
// 1,000,000,000,000 gives 200. NaN is treated like an unreadable size.
int Evictor::targetForVolumeSize(std::optional<double> totalBytes) {
    if (!totalBytes || std::isnan(*totalBytes))
        return 50;
    return *totalBytes / 1'000'000'000.0 > 800 ? 200 : 75;
}

EvictionCounts Evictor::run(Date now) const {
    // Shells go first, so they are no longer among the folders that evictProjects lists and
    // counts.
    clearEmptyShells(now);
    const auto counts = evictProjects(now);
    evictImports(now);
    return counts;
}

bool Evictor::isLoaded(const fs::path& folder, const std::set<fs::path>& loaded) const {
    return loaded.contains(canonicalPath(folder));
}

void Evictor::clearEmptyShells(Date now) const {
    removeInterruptedRemovals(m_projectsFolder);
    removeInterruptedRemovals(m_importsFolder);
    const auto dayAgo = now - 86400s;
    // A folder whose creation time cannot be read is not old enough and stays. The day's grace
    // protects a folder that was just made and is still waiting for its content.
    const auto oldEnough = [&](const fs::path& folder) {
        const auto created = creationTime(folder);
        return created && *created < dayAgo;
    };

    std::vector<fs::path> projectShells;
    for (const auto& folder : listFolders(m_projectsFolder)) {
        std::error_code ec;
        // The link itself is tested, so a record that is a dangling link still counts as present.
        if (!fs::exists(fs::symlink_status(folder / "project2.json", ec)) && oldEnough(folder))
            projectShells.push_back(folder);
    }
    if (!projectShells.empty()) {
        // A loaded project's folder stays whatever it holds (its record may be between writes).
        const auto loaded = m_hooks.loadedProjectFolders ? m_hooks.loadedProjectFolders() : std::set<fs::path>{};
        for (const auto& folder : projectShells) {
            if (isLoaded(folder, loaded))
                continue;
            try {
                // Time has passed since the listing, so the folder may already be gone.
                std::error_code ec;
                if (fs::exists(fs::symlink_status(folder, ec)))
                    removeFolderSafely(folder);
                VLM_LOGE(fmt::format("Deleted empty shell project {}", folder.string()));
            } catch (const std::exception& e) {
                VLM_LOGE(fmt::format("Failed to delete empty project {}, {}", folder.string(), e.what()));
            }
        }
    }

    for (const auto& folder : listFolders(m_importsFolder)) {
        // Any footage or photo of any kind, anywhere in the folder, makes it more than a shell.
        if (!oldEnough(folder) || backup::holdsFootage(folder))
            continue;
        VLM_LOGE(fmt::format("Delete empty shell import folder {}", folder.string()));
        ImportFolderForBackup{folder}.remove();
    }
}

EvictionCounts Evictor::evictProjects(Date now) const {
    const auto folders = listFolders(m_projectsFolder);
    std::vector<std::pair<Date, fs::path>> evictable;
    for (const auto& folder : folders) {
        const ProjectFolderForBackup project{folder};
        // A project without a known creation date sorts as the oldest and is therefore the first
        // to go.
        if (project.evictable(now))
            evictable.emplace_back(project.createdOrDistantPast(), folder);
    }
    const int evictableAtStart = static_cast<int>(evictable.size());
    // Newest first; the oldest is taken from the back.
    std::stable_sort(evictable.begin(), evictable.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    while (!evictable.empty()) {
        // Above the target, projects go whatever the free space. From the target down, they go
        // only while free space is known and no more than 99,999,999,999 bytes, and more than ten
        // are left. With a target of 75 and 78 evictable, three go at once; after that the space
        // is read again before each further one.
        if (static_cast<int>(evictable.size()) <= m_target) {
            const auto free = m_hooks.diskFreeSpace ? m_hooks.diskFreeSpace() : std::nullopt;
            if (!free || *free > enoughFreeSpace ||
                static_cast<int>(evictable.size()) <= minimumEvictableProjectsToKeep)
                break;
        }
        // A copy, not a reference, because pop_back destroys the element. Taking it off before the
        // attempt means a failing folder is not tried again in this run and the loop must end.
        const fs::path folder = evictable.back().second;
        evictable.pop_back();
        try {
            // The project list gets the first chance, so that a loaded project is closed by its
            // owner; the direct removal below is for folders it did not delete.
            const bool deleted = m_hooks.projectPathDeleter ? m_hooks.projectPathDeleter(folder) : false;
            std::error_code ec;
            if (!deleted && fs::exists(fs::symlink_status(folder, ec))) {
                // The project list did not know the path as given; a loaded project is never removed from
                // under it.
                const auto loaded =
                    m_hooks.loadedProjectFolders ? m_hooks.loadedProjectFolders() : std::set<fs::path>{};
                if (isLoaded(folder, loaded)) {
                    VLM_LOGE(fmt::format("Eviction error: {} - the project is loaded", folder.string()));
                    continue;
                }
                removeFolderSafely(folder);
            }
            VLM_LOGI(fmt::format("Evicted {}", folder.string()));
        } catch (const std::exception& e) {
            VLM_LOGE(fmt::format("Eviction error: {} - {}", folder.string(), e.what()));
        }
    }
    // Of 40 folders with 30 evictable at the start, the first number is 10; the second is what
    // remains in the list after the loop.
    return {static_cast<int>(folders.size()) - evictableAtStart, static_cast<int>(evictable.size())};
}

void Evictor::evictImports(Date now) const {
    std::vector<ImportFolderForBackup> deletable;
    for (const auto& folder : listFolders(m_importsFolder)) {
        ImportFolderForBackup importFolder{folder};
        if (importFolder.deletable(now))
            deletable.push_back(importFolder);
    }
    // Leaves before the hooks are called, sparing the main thread two questions when there is
    // nothing to delete.
    if (deletable.empty())
        return;
    std::set<fs::path> active;
    if (m_hooks.activeFiles) {
        for (const auto& path : m_hooks.activeFiles())
            active.insert(canonicalPath(path));
    }
    // Both hooks are asked before the first removal, so if either throws, no import folder has
    // been touched.
    const auto loaded = m_hooks.loadedProjectFolders ? m_hooks.loadedProjectFolders() : std::set<fs::path>{};
    for (const auto& folder : deletable) {
        const auto media = folder.mediaFiles();
        // A single file in use keeps the whole folder.
        const bool inUse = std::any_of(media.begin(), media.end(), [&](const fs::path& f) { return active.contains(f); });
        if (inUse || isLoaded(folder.folder, loaded))
            continue;
        VLM_LOGI(fmt::format("Deleting Import Folder: {}", folder.folder.string()));
        folder.remove();
    }
}

} // namespace vlm
