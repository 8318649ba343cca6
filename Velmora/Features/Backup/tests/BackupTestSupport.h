// Import folders, project folders and drive folders made in a temporary folder for the backup tests.
#pragma once

#include "tests/support/TestSupport.h"
#include "Velmora/Features/Backup/BackupFiles.h"
#include "Velmora/Features/Backup/BackupPass.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Project/MinimalProjectInfo.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace vlm::test {

namespace fs = std::filesystem;

// Missing parent folders are made first, so a test may name a path inside folders that do not
// exist yet. An existing file is replaced, which is how tests alter a clip. The unnamed stream
// closes at the end of the statement, so the bytes can be read back right after the call.
inline void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// mt19937 gives the same sequence for the same seed on any platform, so size and seed together fix
// the content.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = char(random());
    return bytes;
}

inline std::string md5Of(const fs::path& path) { return FileCopier::md5OfFile(path).value_or("unreadable"); }

// Two days ahead, so folders made now are older than any age rule.
inline Date later() { return std::chrono::system_clock::now() + std::chrono::hours(48); }

// The lambda holds its own copy of free, so the drive can still be asked for its space after this
// function has returned.
inline BackupDrive driveAt(const std::string& name, const fs::path& root, std::int64_t free = 10'000'000'000) {
    return {name, root, [free] { return std::optional<std::int64_t>(free); }};
}

struct BackupFixture {
    // Declared first because imports and projects are built from it, and members are initialised
    // in this order.
    TempDir dir;
    fs::path imports = dir / "imports";
    fs::path projects = dir / "projects2";

    BackupFixture() {
        fs::create_directories(imports);
        fs::create_directories(projects);
    }

    // A finished import folder with clips, recorded in its checksum list as the importer does.
    fs::path importFolder(const std::string& name, int clips, std::size_t size = 4096, unsigned seed = 1) {
        const fs::path folder = imports / name;
        std::string sums;
        for (int i = 0; i < clips; ++i) {
            const std::string clip = "GX01000" + std::to_string(i) + ".MP4";
            // Clips differ in length as well as content: with the default arguments, clip 2 has
            // 4098 bytes drawn from seed 102.
            const std::string bytes = randomBytes(size + i, seed * 100 + i);
            writeBytes(folder / clip, bytes);
            sums += importpaths::checksumLine(md5Of(folder / clip), clip);
        }
        writeBytes(folder / "_vlm_checksums.md5", sums);
        writeBytes(folder / "_vlm_import_finished.txt", "");
        return folder;
    }

    fs::path projectFolder(const std::string& id, bool approved, std::optional<Date> uploadFinishedAt = {},
                           Date created = std::chrono::system_clock::now(), const std::string& customer = "Ann") {
        const fs::path folder = projects / id;
        MinimalProjectInfo info;
        info.booking = Booking{};
        info.booking->name = customer;
        info.created = created;
        info.approved = approved;
        info.uploadFinishedAt = uploadFinishedAt;
        writeBytes(folder / "project2.json", info.toJson().dump());
        writeBytes(folder / "renders" / "main.mp4", "render");
        return folder;
    }

    BackupPassResult pass(const std::vector<BackupDrive>& drives, FileCopierRef copier = std::make_shared<FileCopier>()) {
        // A new BackupPass is built per call, so what a second pass knows of the first comes from
        // the files on disk.
        return BackupPass(imports, projects, std::move(copier), later()).run(drives);
    }
};

} // namespace vlm::test
