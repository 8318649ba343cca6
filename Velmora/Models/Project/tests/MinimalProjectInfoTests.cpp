/*
 * Checks the reduced reading of a project file: which keys it needs, what it tolerates, and that a
 * failed read gives none and logs one line. The tests feed it edited JSON, paths that cannot be
 * read as a file, and a file saved by a real Project.
 */
#include "ProjectFakes.h"

#include "Velmora/Models/Project/MinimalProjectInfo.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using Json = nlohmann::json;

namespace {
// Complete enough to decode as a booking; the case that sets it expects both a successful read and
// a booking present.
Json bookingJson() {
    return {{"id", 42},          {"uuid", "11111111-2222-4333-8444-555555555555"},
            {"emailMissing", false}, {"name", "Ada"},
            {"jumpOn", "2026-12-15"}, {"link", "lnk"},
            {"showPublicly", true}, {"createdAt", 787500000.0},
            {"updatedAt", 787500001.0}};
}
} // namespace

TEST(MinimalProjectInfo, ReadsTheFourKeys) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool reads;
        bool hasBooking;
        bool hasUpload;
    };
    // A null booking counts as an absent one, but a booking that does not decode fails the whole
    // read instead of being dropped. Version 3 without an id still reads, since neither key is
    // needed here.
    const std::vector<Case> cases = {
        {"no booking", [](Json&) {}, true, false, false},
        {"null booking", [](Json& j) { j["booking"] = nullptr; }, true, false, false},
        {"booking and upload", [](Json& j) { j["booking"] = bookingJson(); j["uploadFinishedAt"] = 787600000.5; },
         true, true, true},
        {"booking no longer decodes", [](Json& j) { j["booking"] = Json{{"id", "x"}}; }, false, false, false},
        {"no created", [](Json& j) { j.erase("created"); }, false, false, false},
        {"no approved", [](Json& j) { j.erase("approved"); }, false, false, false},
        {"version the full load refuses", [](Json& j) { j["version"] = 3; j.erase("id"); }, true, false, false},
    };
    for (const auto& c : cases) {
        ProjectEnv env;
        auto j = minimalProjectJson();
        // Set before the edit so that a case can erase it again.
        j["approved"] = true;
        c.edit(j);
        const auto path = env.dir / "project2.json";
        writeFile(path, j.dump());
        // Empties the log, so the count below covers the read alone.
        env.logger->take();
        const auto info = MinimalProjectInfo::read(path);
        ASSERT_EQ(info.has_value(), c.reads) << c.name;
        const auto lines = env.logger->take();
        if (!info) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            // rfind with position 0 tests for a prefix; the reason after the comma is left open.
            EXPECT_EQ(lines[0].rfind("Unable to load ProjectBackupInfo from " + path.string() + ", ", 0), 0u);
            continue;
        }
        EXPECT_TRUE(info->approved) << c.name;
        // The fraction .25 is exact in binary, so the time can be compared without a tolerance
        // after its round trip.
        EXPECT_EQ(info->toJson()["created"].get<double>(), 787520000.25) << c.name;
        EXPECT_EQ(info->booking.has_value(), c.hasBooking) << c.name;
        EXPECT_EQ(info->uploadFinishedAt.has_value(), c.hasUpload) << c.name;
    }
}

TEST(MinimalProjectInfo, FolderOrMissingFileGivesNothingAndCreatesNothing) {
    ProjectEnv env;
    env.logger->take();
    EXPECT_FALSE(MinimalProjectInfo::read(env.dir.path()));
    EXPECT_FALSE(MinimalProjectInfo::read(env.dir / "missing" / "project2.json"));
    // One line for each of the two failed reads.
    EXPECT_EQ(env.logger->take().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(env.dir / "missing"));
}

TEST(MinimalProjectInfo, ReadsWhatAProjectWrites) {
    ProjectEnv env;
    auto p = Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("x"), std::nullopt);
    // Must precede save(), because the read below sees just what was written to disk.
    p->setUploadFinishedAt(env.clock->now());
    p->save();
    const auto info = MinimalProjectInfo::read(p->projectPath() / "project2.json");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->created, p->created());
    EXPECT_EQ(info->uploadFinishedAt, p->uploadFinishedAt());
    EXPECT_FALSE(info->approved);
    // Writing and decoding again must give an equal value, upload time included.
    EXPECT_EQ(MinimalProjectInfo::fromJson(info->toJson()), *info);
}
