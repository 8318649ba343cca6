// Loading and saving must never lose what a project file holds: entries the reader cannot use are written
// back as they were, names that are not UTF-8 survive, and only regular files of a sane size are read.
#include "ProjectFakes.h"

#include "Velmora/Models/Project/StillsMediaSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Also the folder name in most tests below, so that save writes back to the file that was read.
const std::string kId = "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A";

std::filesystem::path fileOf(const std::filesystem::path& folder) { return folder / "project2.json"; }

} // namespace

// One unusable entry makes the whole source read as none, though the second file name is fine.
// Saving must then write the original JSON and not null, or the good entry would be lost too.
TEST(ProjectKeepsWhatItReads, AnUnreadableStillSourceIsWrittenBackAsItWasRead) {
    ProjectEnv env;
    auto j = minimalProjectJson(kId);
    // The length of 10 is given because the name holds a NUL; built from the plain literal, the
    // string would end after "IMG".
    const Json source = {{"files", Json::array({{{"folderName", "F#1"}, {"fileName", std::string("IMG\0_1.JPG", 10)}},
                                                {{"folderName", "F#1"}, {"fileName", "IMG_2.JPG"}}})},
                         {"qrInfo", nullptr},
                         {"exitClipTime", nullptr}};
    j["stillsSources"]["source"] = source;
    const auto folder = env.projects() / kId;
    writeFile(fileOf(folder), j.dump(2));
    auto p = Project::from(folder);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->stillsSources()->source());
    // Goes through the deferred save, so the file is only written once settle has run.
    p->requestSave();
    env.settle();
    EXPECT_EQ(Json::parse(readText(fileOf(folder)))["stillsSources"]["source"], source);
}

TEST(ProjectKeepsWhatItReads, NamesThatAreNotUtf8AreSavedAndReadBackByteForByte) {
    ProjectEnv env;
    // A lone 0xE9 starts a UTF-8 sequence that is never completed. The file name below adds 0xFF
    // and 0xFE, which never occur in UTF-8, and a 0xC3 followed by a bracket where a continuation
    // byte belongs.
    const std::string folderName = "2024_0511_0839 caf\xe9";
    const std::string fileName = "IMG_\xff\xfe\xc3(.JPG";
    // Mixes an invalid byte with a valid four-byte character, so an encoding of the bad bytes must
    // leave the good ones readable.
    const std::string importName = "Imp\xe9rt \xf0\x9f\xaa\x82";
    auto stills = StillsSourceManager::make(StillsMediaSource::make({ImportFile::make(folderName, fileName)}));
    stills->setDeletedPhotos({"IMG_\xff"});
    auto p = Project::make(nullptr, stills, importName, std::nullopt);
    // By default nlohmann's dump throws on a string that is not UTF-8, so such names must be
    // turned into something valid before they are written.
    ASSERT_NO_THROW(p->save());
    const std::string bytes = readText(fileOf(p->projectPath()));
    Json parsed;
    // The parser refuses invalid UTF-8 as well, so this shows that the saved file is proper JSON.
    ASSERT_NO_THROW(parsed = Json::parse(bytes));
    EXPECT_TRUE(parsed.is_object());

    auto back = Project::from(p->projectPath());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->importName(), importName);
    ASSERT_TRUE(back->stillsSources()->source());
    ASSERT_EQ(back->stillsSources()->source()->files().size(), 1u);
    EXPECT_EQ(back->stillsSources()->source()->files()[0]->folderName(), folderName);
    EXPECT_EQ(back->stillsSources()->source()->files()[0]->fileName(), fileName);
    back->save();
    // Saving what was read back gives the same bytes, so names do not change a little more with
    // each round.
    EXPECT_EQ(readText(fileOf(p->projectPath())), bytes);
}

TEST(ProjectKeepsWhatItReads, OnlyRegularFilesWithinTheLimitAreRead) {
    ProjectEnv env;
    // A FIFO would block the start-up for ever if it were opened for reading.
    const auto fifoFolder = env.projects() / "fifo";
    std::filesystem::create_directories(fifoFolder);
    ASSERT_EQ(::mkfifo(fileOf(fifoFolder).c_str(), 0600), 0);
    // Loads on another thread, so that a read that hangs can be noticed here after five seconds.
    auto loading = std::async(std::launch::async, [&] { return Project::from(fifoFolder) == nullptr; });
    const bool finished = loading.wait_for(5s) == std::future_status::ready;
    // The destructor of a future from std::async waits for its task, so a failed assertion alone
    // would hang the test. Opening the FIFO for writing releases the blocked reader, and closing
    // it again gives the reader an end of file. O_NONBLOCK keeps this open from blocking when no
    // reader is there.
    if (!finished) {
        // Let the blocked reader go before failing.
        const int fd = ::open(fileOf(fifoFolder).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    ASSERT_TRUE(finished) << "reading a FIFO blocked";
    EXPECT_TRUE(loading.get());

    // A link to an endless device, and a file over the limit.
    const auto deviceFolder = env.projects() / "device";
    std::filesystem::create_directories(deviceFolder);
    // The device never reports an end of file, so a reader that followed the link and read to the
    // end would not return.
    std::filesystem::create_symlink("/dev/zero", fileOf(deviceFolder));
    const auto hugeFolder = env.projects() / "huge";
    writeFile(fileOf(hugeFolder), minimalProjectJson(kId).dump());
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(fileOf(hugeFolder), Project::maxFileBytes + 1);

    env.logger->take();
    EXPECT_FALSE(Project::from(deviceFolder));
    EXPECT_FALSE(Project::from(hugeFolder));
    // Passes over all three folders, the FIFO included, so a single bad entry cannot stop the
    // loading of the rest.
    EXPECT_TRUE(Project::loadAll().empty());
    const auto lines = env.logger->take();
    const auto logged = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(logged("Unable to load device - not a regular file"));
    // The logged size shows that the file was refused for its length and not for its content.
    EXPECT_TRUE(logged("Unable to load huge - file of " + std::to_string(Project::maxFileBytes + 1) + " bytes"));
    EXPECT_TRUE(std::filesystem::is_fifo(fileOf(fifoFolder)));
    EXPECT_EQ(std::filesystem::file_size(fileOf(hugeFolder)), Project::maxFileBytes + 1);
}

// Rendered information has two states: raw as read, until the first access, and decoded after it.
// What save writes depends on the state, so the order of saving and reading below matters.
TEST(ProjectKeepsWhatItReads, RenderedInformationIsReadWhenUsedAndKeptAsReadUntilThen) {
    ProjectEnv env;
    auto j = minimalProjectJson(kId);
    const Json generation = {{"projectId", kId},
                             {"uuid", "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"},
                             {"musicAllocations", {{"allocations", Json::array()}}},
                             {"somethingNew", 1}};
    j["renderedInfo"] = generation;
    // Not a usable generation, yet the project loads, because nothing is decoded at load.
    j["initialRenderedInfo"] = {{"projectId", kId}, {"uuid", "not a UUID"}};
    const auto folder = env.projects() / kId;
    writeFile(fileOf(folder), j.dump(2));
    auto p = Project::from(folder);
    ASSERT_TRUE(p);
    // Never used: written back as read, key for key.
    p->save();
    auto written = Json::parse(readText(fileOf(folder)));
    // The unknown key is still there, which shows that the raw value was written and not a decoded
    // one.
    EXPECT_EQ(written["renderedInfo"], generation);
    EXPECT_EQ(written["initialRenderedInfo"], j["initialRenderedInfo"]);

    // Used: the readable one is decoded; the unreadable one is logged, reads as none and is still kept.
    env.logger->take();
    // This first access decodes the value; from here on save writes the decoded object.
    ASSERT_TRUE(p->renderedInfo());
    EXPECT_EQ(uuidText(p->renderedInfo()->uuid), "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");
    EXPECT_FALSE(p->initialRenderedInfo());
    const auto lines = env.logger->take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Unable to read initialRenderedInfo - ", 0) == 0; }));
    p->save();
    written = Json::parse(readText(fileOf(folder)));
    // The decoded object has no place for the unknown key, so it is gone now. The value that could
    // not be decoded has nothing to replace it and stays as read.
    EXPECT_FALSE(written["renderedInfo"].contains("somethingNew"));
    EXPECT_EQ(written["initialRenderedInfo"], j["initialRenderedInfo"]);
}

// Rendered information kept as text at load: whatever way the file writes it (indented or not, escapes in
// keys and strings, numbers of every form, a key spelt with an escape), an unused generation is written back
// with the same value and reads when used.
TEST(ProjectKeepsWhatItReads, RenderedInformationKeptAsTextKeepsItsValueHoweverTheFileWritesIt) {
    // Holds what could mislead a reader that finds the end of the value by counting brackets:
    // braces and escaped quotes inside strings, and an escaped quote in a key. 12345678901234567
    // is odd and above 2^53, so a detour through double would change it.
    const std::string generation =
        R"({"projectId": "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A", "uuid": "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D",)"
        R"( "musicAllocations": {"allocations": [ ]}, "n\"ote": "a \"quoted\" {brace} \\ \u00e9 \ud83e\ude82 line\nnext",)"
        R"( "numbers": [1e300, -0.5, 12345678901234567, 0, -0, 2.5E-3], "nested": {"a": [[], {}, [{"b": null}]]}})";
    const std::string base = minimalProjectJson(kId).dump();
    // The cases below cut off this last brace to append a key, so the text must end in it.
    ASSERT_EQ(base.back(), '}');
    const std::string head = base.substr(0, base.size() - 1);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"compact", head + R"(,"renderedInfo":)" + Json::parse(generation).dump() + "}"},
        {"as written by hand", head + ",\n  \"renderedInfo\" :\n    " + generation + "\n}"},
        {"indented", [&] {
             auto j = Json::parse(base);
             j["renderedInfo"] = Json::parse(generation);
             return j.dump(4);
         }()},
        {"key spelt with an escape", head + R"(, "rendered\u0049nfo": )" + generation + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same id and so the same folder name; a new environment keeps them
        // apart.
        ProjectEnv env;
        const auto folder = env.projects() / kId;
        writeFile(fileOf(folder), c.file);
        auto p = Project::from(folder);
        ASSERT_TRUE(p);
        p->save();
        // Compares parsed values, since spacing and escapes may differ from the file. It comes
        // before the first access, so it tests the text kept from loading.
        EXPECT_EQ(Json::parse(readText(fileOf(folder)))["renderedInfo"], Json::parse(generation));
        ASSERT_TRUE(p->renderedInfo());
        EXPECT_EQ(uuidText(p->renderedInfo()->uuid), "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");
    }
}
