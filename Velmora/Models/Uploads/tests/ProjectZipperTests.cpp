#include "Velmora/Models/Uploads/ProjectZipper.h"

#include "Velmora/Models/Clip/tests/ClipTestSupport.h"
#include "Velmora/Models/Project/StillsMediaSource.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

using namespace vlm;

namespace {

std::string zipListing(const std::filesystem::path& archive) {
    std::string out;
    FILE* pipe = ::popen(("unzip -Z1 '" + archive.string() + "'").c_str(), "r");
    std::array<char, 4096> buffer;
    while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

class ProjectZipperTest : public test::ClipEnvironment {
protected:
    test::TempDir lessons;
    test::TempDir projectsDir;
    test::LogCapture logs;
    Dependencies::Override<ProjectFolderProviderKey> m_projects{
        std::make_shared<FixedFolderProvider>(projectsDir.path() / "projects2")};
};

} // namespace

TEST_F(ProjectZipperTest, PackagesEveryCameraInSourceOrderThenWritesTheLesson) {
    auto videographer = VideoMediaSource::make(CameraType::videographer, {clip("GX010001.MP4", 30)});
    auto handcam = VideoMediaSource::make(CameraType::handcam, {clip("GX010002.MP4", 30), clip("GX010003.MP4", 20)});
    auto project = Project::make(VideoSources::make({handcam, videographer}), StillsSourceManager::make(nullptr),
                                 std::string("Tandem 7"), std::nullopt);
    test::writeFile(project->projectPath() / "project2.json", "{}");
    // A clip whose file was evicted is left out; the export still succeeds.
    std::filesystem::remove(handcam->clips()[1]->file()->path());

    ProjectZipper zipper(project, lessons.path());
    const auto folder = zipper.folder();
    EXPECT_EQ(folder.filename().string().substr(0, 37),
              project->id().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".");
    test::run(zipper.run());

    const auto listing = zipListing(folder / "package.zip");
    // The order of the project's list decides the numbers, whatever the camera.
    EXPECT_EQ(listing.substr(0, listing.find("GX010001")), "project2.json\nvid-handcam-0/GX010002.MP4\nvid-videographer-1/");
    EXPECT_EQ(listing.find("GX010003"), std::string::npos);
    EXPECT_EQ(test::readText(folder / "lesson.json"), "{\n  \"kind\": \"project\",\n  \"title\": \"" + project->name() + "\"\n}");
    EXPECT_EQ(logs.count("Lesson written to " + folder.string()), 1u);
}

TEST_F(ProjectZipperTest, ProjectWithoutVideoSourcesLeavesAnEmptyFolderAndNoLesson) {
    auto stills = StillsSourceManager::make(StillsMediaSource::make({}));
    auto project = Project::make(nullptr, stills, std::string("Stills only"), std::nullopt);
    ProjectZipper zipper(project, lessons.path());
    test::run(zipper.run());
    EXPECT_TRUE(std::filesystem::is_directory(zipper.folder()));
    EXPECT_TRUE(std::filesystem::is_empty(zipper.folder()));
    EXPECT_EQ(logs.count("Failed zipping " + project->name() + " - noVideoSources"), 1u);
    // The log line names the case; the error's sentence for people is the system's own.
    try {
        zipper.entries();
        ADD_FAILURE() << "no error";
    } catch (const ProjectZipperNoVideoSources& e) {
        EXPECT_EQ(e.description(), "No video sources found");
    }
}
