// What an import killed at any moment must leave, checked alike for card imports and camera imports: the files
// under their final names are their sources' bytes, and the next start finishes the folder (every file landed)
// or reports it, with no temporary and no in-progress marker left and every folder with footage taken up.
#pragma once

#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vlm::test {

// The media files under their final names in an import folder (hidden temporaries left out).
inline std::set<std::string> landedMedia(const std::filesystem::path& folder) {
    std::set<std::string> media;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const auto entry = e.path().filename().string();
        if (!entry.starts_with(".") && isVideoFileType(e.path()))
            media.insert(entry);
    }
    return media;
}

// Before anything tidies it: every landed media file is its source's bytes (`source` gives them by name,
// nothing for a name no source has).
inline void expectLandedFilesIntact(const std::filesystem::path& folder,
                                    const std::function<std::optional<std::string>(const std::string&)>& source,
                                    const std::function<std::string(const std::filesystem::path&)>& readFile) {
    for (const auto& name : landedMedia(folder)) {
        const auto bytes = source(name);
        ASSERT_TRUE(bytes) << name << " has no source";
        EXPECT_TRUE(readFile(folder / name) == *bytes) << name << " differs from its source";
    }
}

// The next start's decision over one killed import's folder, counted over the trials.
struct NextStartTally {
    int finishedAtStart = 0;
    int reported = 0;

    struct Seen {
        std::shared_ptr<ImportFolder> taken;    // as the next start takes it up; none when it did not
        std::shared_ptr<ImportFolder> existing; // the folder's record
        std::set<std::string> media;            // what landed
    };

    // `sources` files in all; `childFinished` when the import ended by itself.
    Seen expectDecided(const std::filesystem::path& folder, bool childFinished, std::size_t sources) {
        Seen seen;
        const auto name = folder.filename().string();
        for (const auto& f : ImportFolder::unallocatedFolders())
            if (f->folderName() == name)
                seen.taken = f;
        seen.existing = ImportFolder::makeExisting(name);
        EXPECT_FALSE(std::filesystem::exists(folder / ImportFolder::inProgressMarker));
        for (const auto& e : std::filesystem::directory_iterator(folder))
            EXPECT_FALSE(importpaths::isLeftoverTemporary(e.path().filename().string())) << e.path();
        seen.media = landedMedia(folder);
        if (childFinished) {
            EXPECT_TRUE(seen.existing->hasMarker(false));
            EXPECT_EQ(seen.media.size(), sources);
        }
        if (!seen.taken) {
            EXPECT_TRUE(seen.media.empty()) << "a folder with footage is always taken up";
            return seen;
        }
        EXPECT_EQ(seen.taken->files().size(), seen.media.size());
        if (seen.media.size() == sources) {
            ++finishedAtStart;
            EXPECT_TRUE(seen.existing->hasMarker(false)) << "every file landed: finished";
        } else {
            ++reported;
            EXPECT_TRUE(seen.existing->importFailed()) << "cut short: reported";
            EXPECT_FALSE(seen.existing->hasMarker(false));
        }
        return seen;
    }
};

} // namespace vlm::test
