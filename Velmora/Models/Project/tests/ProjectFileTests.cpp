/*
 * Checks how a project is read from and written to the project2.json in its folder. Most tests
 * build a JSON fixture, change a key or two, write it below a temporary projects folder and load
 * it with Project::from or Project::loadAll; a few hand the JSON straight to Project::fromJson.
 * The result is then judged by the loaded values, by the text that save writes, or by the lines in
 * the recording logger. The logger collects everything since it was last emptied, so tests empty
 * it just before the action whose lines they check.
 */
#include "ProjectFakes.h"

#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Project/ProjectDate.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using Json = nlohmann::json;

namespace {

// Upper case, as uuidText returns it, so it can be compared directly and also names the project's
// own folder.
const std::string kId = "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A";
const std::string kClaim = "A1B2C3D4-0000-4111-8222-333344445555";

Json bookingJson() {
    return {{"id", 42},           {"uuid", "11111111-2222-4333-8444-555555555555"},
            {"emailMissing", false}, {"name", "Ada Lovelace"},
            {"jumpOn", "2026-12-15"}, {"link", "lnk-1"},
            {"showPublicly", true},  {"createdAt", 787500000.0},
            {"updatedAt", 787500001.0}};
}

// Every key of the file, with values that survive a round trip.
Json fullProjectJson() {
    // Six keys come from the minimal project and sixteen are added below; approved and
    // renderedInfo are only overwritten. That gives the 22 keys the save test counts, so a new key
    // here changes that number.
    auto j = minimalProjectJson(kId);
    j["jumpClaimId"] = kClaim;
    j["importName"] = "2026_1215_1931 import/one";
    j["filmerSelfieId"] = 7;
    j["filmerVideographerId"] = 9;
    j["booking"] = bookingJson();
    j["didManuallyClearBooking"] = false;
    j["approved"] = true;
    j["favourite"] = true;
    j["favouriteComment"] = "Great exit";
    // The fractions .5, .75 and .125 are sums of powers of two, so they come through a double and
    // its text unchanged and can be compared exactly.
    j["uploadStartedAt"] = 787521000.5;
    j["uploadFinishedAt"] = 787522000.75;
    j["processingFinishedAt"] = 787520500.125;
    j["approvedAt"] = 787520900.0;
    j["exclude_from_tv"] = true;
    j["overrideProcessingSettings"] = Json(ImageRenderConfig::defaults());
    j["videoSources"] = videoSources({{CameraType::handcam, qr("lnk-1")}})->toJson();
    // The same generation serves as the current and the initial one; each key gets its own copy.
    const Json generation = {{"projectId", kId},
                             {"uuid", "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"},
                             {"musicAllocations", {{"allocations", Json::array()}}}};
    j["renderedInfo"] = generation;
    j["initialRenderedInfo"] = generation;
    return j;
}

// The folder is passed separately from the JSON, so a test can place a project in a folder that is
// not named after its id.
void writeProject(const std::filesystem::path& folder, const Json& j) { writeFile(folder / "project2.json", j.dump(2)); }

} // namespace

TEST(ProjectFile, FullFixtureLoadsWithEveryKey) {
    ProjectEnv env;
    writeProject(env.projects() / kId, fullProjectJson());
    auto p = Project::from(env.projects() / kId);
    ASSERT_TRUE(p);
    EXPECT_EQ(uuidText(p->id()), kId);
    EXPECT_EQ(projectDate::since2001(p->created()), 787520000.25);
    EXPECT_EQ(uuidText(*p->jumpClaimId()), kClaim);
    EXPECT_EQ(p->importName(), "2026_1215_1931 import/one");
    EXPECT_EQ(p->filmerSelfieId(), 7);
    EXPECT_EQ(p->filmerVideographerId(), 9);
    ASSERT_TRUE(p->booking());
    EXPECT_EQ(p->booking()->id, 42);
    EXPECT_TRUE(p->approved());
    EXPECT_TRUE(p->favourite());
    EXPECT_EQ(p->favouriteComment(), "Great exit");
    EXPECT_TRUE(p->manuallyExcludeFromTV());
    EXPECT_EQ(p->overrideProcessingSettings(), ImageRenderConfig::defaults());
    ASSERT_TRUE(p->renderedInfo());
    EXPECT_EQ(uuidText(p->renderedInfo()->uuid), "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");
    // The renders path is made from the UUID of the current generation, not from the project id
    // alone.
    EXPECT_EQ(p->rendersFolder(), env.projects() / kId / "renders" / "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");
    ASSERT_TRUE(p->initialRenderedInfo());
    ASSERT_TRUE(p->videoSources());
    EXPECT_EQ(p->qrInfo()->link, "lnk-1");
    EXPECT_EQ(p->projectPath(), env.projects() / kId);
    EXPECT_TRUE(p->didInit());
}

// Stability is measured from the first save on, not from the fixture: the first save may change
// the spelling, but loading its output and saving again must give the same bytes.
TEST(ProjectFile, SaveIsByteStableAndKeepsDatesAndUuids) {
    ProjectEnv env;
    auto fixture = fullProjectJson();
    fixture["jumpClaimId"] = "a1b2c3d4-0000-4111-8222-333344445555"; // lower case reads too
    writeProject(env.projects() / kId, fixture);
    auto p = Project::from(env.projects() / kId);
    ASSERT_TRUE(p);
    p->save();
    const auto first = readText(env.projects() / kId / "project2.json");
    auto again = Project::from(env.projects() / kId);
    ASSERT_TRUE(again);
    again->save();
    EXPECT_EQ(readText(env.projects() / kId / "project2.json"), first);

    const auto written = Json::parse(first);
    EXPECT_EQ(written["created"].get<double>(), 787520000.25);
    EXPECT_EQ(written["uploadFinishedAt"].get<double>(), 787522000.75);
    EXPECT_EQ(written["processingFinishedAt"].get<double>(), 787520500.125);
    // The fixture held this UUID in lower case and the saved file has it in upper case, so reading
    // accepts both and writing settles on one.
    EXPECT_EQ(written["jumpClaimId"], kClaim);
    EXPECT_EQ(written["id"], kId);
    // The six keys of the minimal project plus the sixteen optional ones; a key lost or added by
    // save changes the count.
    EXPECT_EQ(written.size(), 22u);
    // Every value of the fixture comes back as it was written.
    const auto fixtureJson = fullProjectJson();
    // Walks a named object because items() only refers to it; called on a temporary, it would
    // leave the loop with a dangling reference.
    for (const auto& [key, value] : fixtureJson.items()) {
        // These four nested objects are not compared as a whole here. The booking is checked by
        // two of its values after the loop.
        if (key != "booking" && key != "overrideProcessingSettings" && key != "stillsSources" &&
            key != "videoSources") {
            EXPECT_EQ(written[key], value) << key;
        }
    }
    EXPECT_EQ(written["booking"]["id"], 42);
    EXPECT_EQ(written["booking"]["name"], "Ada Lovelace");
}

TEST(ProjectFile, WrittenFileIsSortedIndentedWithNullsAndWithoutAbsentKeys) {
    ProjectEnv env;
    writeProject(env.projects() / kId, minimalProjectJson(kId));
    auto p = Project::from(env.projects() / kId);
    ASSERT_TRUE(p);
    p->setImportName("a/b");
    p->save();
    const auto text = readText(env.projects() / kId / "project2.json");
    // An absent value is written in one of two ways: these keys stay in the file as null, while
    // those in the list further down are left out.
    EXPECT_NE(text.find("\"renderedInfo\": null"), std::string::npos);
    EXPECT_NE(text.find("\"favouriteComment\": null"), std::string::npos);
    EXPECT_NE(text.find("\"importName\": \"a/b\""), std::string::npos);
    // The line break and two spaces pin the indentation of top-level keys.
    EXPECT_NE(text.find("\n  \"approved\": false"), std::string::npos);
    // Each name is searched with its quotes, so a longer key that merely contains it does not
    // count as a hit.
    for (const auto* absent : {"jumpClaimId", "booking", "uploadStartedAt", "uploadFinishedAt",
                               "processingFinishedAt", "approvedAt", "initialRenderedInfo", "videoSources",
                               "filmerSelfieId", "overrideProcessingSettings"})
        EXPECT_EQ(text.find(std::string("\"") + absent + "\""), std::string::npos) << absent;
    // Defaults of missing keys are written out.
    const auto written = Json::parse(text);
    EXPECT_EQ(written["didManuallyClearBooking"], false);
    EXPECT_EQ(written["favourite"], false);
    EXPECT_EQ(written["exclude_from_tv"], false);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Looks at positions in the text itself, which show the order in which save wrote the keys.
    EXPECT_LT(text.find("\"approved\""), text.find("\"created\""));
}

// Each case edits a valid minimal project in one respect, so the edit alone decides whether it
// loads.
TEST(ProjectFile, ReadingRules) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool loads;
    };
    // A required key must be there, and renderedInfo may be null where approved may not. An
    // optional key may be missing or null, but a value of the wrong type refuses the whole file.
    // Of the versions tried, only 2 loads.
    const std::vector<Case> cases = {
        {"renderedInfo missing", [](Json& j) { j.erase("renderedInfo"); }, false},
        {"renderedInfo null", [](Json& j) { j["renderedInfo"] = nullptr; }, true},
        {"approved null", [](Json& j) { j["approved"] = nullptr; }, false},
        {"approved missing", [](Json& j) { j.erase("approved"); }, false},
        {"stillsSources missing", [](Json& j) { j.erase("stillsSources"); }, false},
        {"created missing", [](Json& j) { j.erase("created"); }, false},
        {"id not a UUID", [](Json& j) { j["id"] = "7F3A"; }, false},
        {"optional key of the wrong type", [](Json& j) { j["favourite"] = "yes"; }, false},
        {"optional date of the wrong type", [](Json& j) { j["approvedAt"] = "today"; }, false},
        {"optional null reads as none", [](Json& j) { j["jumpClaimId"] = nullptr; j["favourite"] = nullptr; }, true},
        {"extra key", [](Json& j) { j["somethingNew"] = 1; }, true},
        {"version 1", [](Json& j) { j["version"] = 1; }, false},
        {"version 3", [](Json& j) { j["version"] = 3; }, false},
    };
    for (const auto& c : cases) {
        // A new environment for each case, since every case writes to the same folder name.
        ProjectEnv env;
        auto j = minimalProjectJson(kId);
        c.edit(j);
        // The lambda writes the file and then returns its folder, so the file is in place before
        // from runs.
        EXPECT_EQ(Project::from([&] {
                      writeProject(env.projects() / kId, j);
                      return env.projects() / kId;
                  }()) != nullptr,
                  c.loads)
            << c.name;
    }
}

// The same refusal seen from both sides: fromJson throws to its caller, while loadAll catches it,
// logs a line and goes on without the project.
TEST(ProjectFile, IncompatibleVersionIsRefusedAndSkippedWithTheLine) {
    ProjectEnv env;
    auto j = minimalProjectJson(kId);
    j["version"] = 3;
    // EXPECT_THROW checks only the type of the exception, so the inner handler looks at the kind
    // and throws it on.
    EXPECT_THROW(
        {
            try {
                Project::fromJson(j);
            } catch (const Project::Fail& f) {
                EXPECT_EQ(f.kind(), Project::Fail::Case::incompatibleVersion);
                throw;
            }
        },
        Project::Fail);
    writeProject(env.projects() / "old", j);
    env.logger->take();
    EXPECT_TRUE(Project::loadAll().empty());
    // The line names the folder, "old", and not the id inside the file.
    EXPECT_TRUE(env.logger->contains("Unable to load old - Incompatible project version"));
}

// Holds for keys at the top level, which are not remembered at load. A tolerated key therefore
// lasts only until the project is saved.
TEST(ProjectFile, ExtraKeyIsDroppedAtTheNextSave) {
    ProjectEnv env;
    auto j = minimalProjectJson(kId);
    j["somethingNew"] = 1;
    writeProject(env.projects() / kId, j);
    auto p = Project::from(env.projects() / kId);
    ASSERT_TRUE(p);
    p->save();
    EXPECT_FALSE(Json::parse(readText(env.projects() / kId / "project2.json")).contains("somethingNew"));
}

// The save path follows the id and not the folder the project was read from.
TEST(ProjectFile, FolderNotNamedAfterTheIdSavesIntoTheIdFolder) {
    ProjectEnv env;
    writeProject(env.projects() / "renamed", minimalProjectJson(kId));
    auto p = Project::from(env.projects() / "renamed");
    ASSERT_TRUE(p);
    p->save();
    EXPECT_TRUE(std::filesystem::exists(env.projects() / kId / "project2.json"));
}

TEST(ProjectFile, TornFileIsReportedAndLeftInPlace) {
    ProjectEnv env;
    const auto full = fullProjectJson().dump(2);
    // Half of the text cannot close the outermost brace, so it is never valid JSON.
    const auto torn = full.substr(0, full.size() / 2);
    writeFile(env.projects() / kId / "project2.json", torn);
    env.logger->take();
    EXPECT_FALSE(Project::from(env.projects() / kId));
    const auto lines = env.logger->take();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the reason after the dash is left open.
    EXPECT_EQ(lines[0].rfind("Unable to load " + kId + " - ", 0), 0u) << lines[0];
    // Neither loading alone nor loadAll may rewrite or remove the damaged file, since what is left
    // of it could still be of use.
    EXPECT_EQ(readText(env.projects() / kId / "project2.json"), torn);
    EXPECT_TRUE(Project::loadAll().empty());
    EXPECT_EQ(readText(env.projects() / kId / "project2.json"), torn);
}

TEST(ProjectFile, LoadingLogsTheProcessingLineWithNeverWhenAbsent) {
    ProjectEnv env;
    env.logger->take();
    auto p = Project::fromJson(minimalProjectJson(kId));
    EXPECT_TRUE(env.logger->contains("Processing finished at never for " + kId));
    auto j = minimalProjectJson(kId);
    j["processingFinishedAt"] = 787520500.0;
    p = Project::fromJson(j);
    // 787520500 seconds are 9114 days and 70900 seconds after the start of 2001, which gives 15
    // December 2025, 19:41:40 UTC. The check before emptied the log, so this line comes from the
    // second load.
    EXPECT_TRUE(env.logger->contains("Processing finished at 2025-12-15 19:41:40 +0000 for " + kId));
}

TEST(ProjectFile, LoadingAnApprovedProjectRunsNoApprovalWork) {
    ProjectEnv env;
    auto j = minimalProjectJson(kId);
    j["approved"] = true;
    env.logger->take();
    auto p = Project::fromJson(j);
    // Gives work put off to a timer or the main loop its chance to run; without it a late capture
    // would go unnoticed.
    env.settle();
    EXPECT_TRUE(p->approved());
    EXPECT_TRUE(env.services->captures.empty());
    for (const auto& line : env.logger->take())
        EXPECT_EQ(line.find("Approved"), std::string::npos) << line;
}

TEST(ProjectLoadAll, OldestFirstSkippingUnreadableAndHidden) {
    ProjectEnv env;
    // Written in neither date nor id order. Creation times 100, 200 and 300 belong to the ids
    // starting with 1, 3 and 2, so sorting by id or by folder name would give another result.
    const std::vector<std::pair<std::string, double>> projects = {
        {"22222222-0000-4000-8000-000000000002", 300},
        {"11111111-0000-4000-8000-000000000001", 100},
        {"33333333-0000-4000-8000-000000000003", 200},
    };
    for (const auto& [id, created] : projects) {
        auto j = minimalProjectJson(id);
        j["created"] = created;
        writeProject(env.projects() / id, j);
    }
    // A folder without a project file, a hidden folder and a loose file are passed over silently:
    // the final loop accepts no "Unable to load" line for them.
    std::filesystem::create_directories(env.projects() / "empty-folder");
    writeProject(env.projects() / ".hidden", minimalProjectJson("44444444-0000-4000-8000-000000000004"));
    writeFile(env.projects() / "stray.txt", "x");
    env.logger->take();
    const auto loaded = Project::loadAll();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(uuidText(loaded[0]->id()), "11111111-0000-4000-8000-000000000001");
    EXPECT_EQ(uuidText(loaded[1]->id()), "33333333-0000-4000-8000-000000000003");
    EXPECT_EQ(uuidText(loaded[2]->id()), "22222222-0000-4000-8000-000000000002");
    for (const auto& line : env.logger->take())
        EXPECT_EQ(line.find("Unable to load"), std::string::npos) << line;
}

// No test code creates the projects folder here, so this is the state before the first project is
// saved: an empty list and no exception.
TEST(ProjectLoadAll, MissingFolderGivesNone) {
    ProjectEnv env;
    EXPECT_TRUE(Project::loadAll().empty());
}

// Two folders hold the same id. The one named after the id wins, whatever order the directory is
// listed in, and the other is left on disk and named in the log.
TEST(ProjectLoadAll, DuplicateIdsKeepBothFoldersAndLoadTheOwnOne) {
    ProjectEnv env;
    auto own = minimalProjectJson(kId);
    own["importName"] = "own";
    auto copy = minimalProjectJson(kId);
    copy["importName"] = "copy";
    writeProject(env.projects() / "copy-of-jump", copy);
    writeProject(env.projects() / kId, own);
    env.logger->take();
    const auto loaded = Project::loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->importName(), "own");
    EXPECT_TRUE(std::filesystem::exists(env.projects() / "copy-of-jump" / "project2.json"));
    EXPECT_TRUE(std::filesystem::exists(env.projects() / kId / "project2.json"));
    EXPECT_TRUE(env.logger->contains("Duplicate project " + kId + " in copy-of-jump and " + kId + " - loading " +
                                     kId + ", ignoring copy-of-jump"));
}
