// Debug screenshots of a project's clips.
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Photos/Processing/Screenshotter.h"
#include "Velmora/Models/Photos/Processing/tests/PhotoTestSupport.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "tests/support/LogCapture.h"

#include <nlohmann/json.hpp>

#include <set>

namespace vlm {
namespace {

// Checks the debug screenshot export in two steps: first the plain functions that choose names and
// frame times, then saveScreenshots() on whole projects. The export tests build clips from
// generated media files, drive the export into a folder below the temporary directory and compare
// the complete listing with the expected one. Projects that have nothing to export must leave that
// folder uncreated.
TEST(ScreenshotNames, CleanedProjectNames) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Spaces and punctuation go, while letters and digits stay, accented and Japanese ones
    // included. A name made only of punctuation becomes empty.
    for (const auto& c : {Case{"Jane O'Vezu 2", "JaneOVezu2"}, Case{"!!! ...", ""}, Case{"Zoë Łukasz-3", "ZoëŁukasz3"},
                          Case{"名前 7", "名前7"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanedProjectName(c.name), c.expected);
    }
}

TEST(ScreenshotNames, FrameTimesAndFileNames) {
    // With an interest point at 5 s in a 25 s clip, the times run in half seconds from 0 to 14.5
    // and then every 2 s from 16 to 24. Halves are exact in a double, so the vectors can be
    // compared for equality.
    std::vector<double> expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back(0.5 * i);
    for (double t : {16.0, 18.0, 20.0, 22.0, 24.0})
        expected.push_back(t);
    EXPECT_EQ(Screenshotter::frameTimes(25, {5}), expected);
    // Without interest points the step is 2 s throughout. A clip shorter than one step still gives
    // its first frame, but one of length 0 gives none.
    EXPECT_EQ(Screenshotter::frameTimes(7, {}), (std::vector<double>{0, 2, 4, 6}));
    EXPECT_TRUE(Screenshotter::frameTimes(0, {}).empty());
    EXPECT_EQ(Screenshotter::frameTimes(0.4, {}), (std::vector<double>{0}));
    // The time has two decimals with an underscore for the point, so 12.5 becomes 12_50. In the
    // last part dots and apostrophes turn into underscores and the space stays, unlike in
    // cleanedProjectName(), which drops them.
    EXPECT_EQ(Screenshotter::frameFileName(ClipType::freefall, 0, "GX010123.MP4"), "freefall.0_00.GX010123_MP4.png");
    EXPECT_EQ(Screenshotter::frameFileName(ClipType::landingAndInterview, 12.5, "Jane O'Vezu"),
              "landingAndInterview.12_50.Jane O_Vezu.png");
    EXPECT_EQ(Screenshotter::frameFileName(ClipType::qrCode, 3, "x"), "qrCode.3_00.x.png");
}

class ScreenshotTest : public test::PhotoEnvironment {
protected:
    Dependencies::Override<ProjectFolderProviderKey> m_projects{std::make_shared<FixedFolderProvider>(dir.path() / "projects")};
    // The fixture does not create this folder, so its existence shows that an export wrote
    // something.
    std::filesystem::path shots() const { return dir.path() / "debugScreenshots"; }

    // At 2.2 s the clip reaches just past the second 2 s step, so two pictures are expected, at 0
    // and 2 s.
    ClipRef shortClip(const std::string& name, ClipType type) {
        test::MediaFixtureSpec spec;
        spec.durationSeconds = 2.2;
        spec.frameRateNum = 10;
        return clip(video(name, spec), 2.2, type);
    }
    // Directories are listed as well as files, and the set removes the dependence on iteration
    // order. The iterator throws when the folder does not exist.
    static std::set<std::string> listing(const std::filesystem::path& folder) {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            out.insert(std::filesystem::relative(e.path(), folder).string());
        return out;
    }
};

// Two clips of one type get numbered folders, a type that occurs once gets none, and the QR code
// clip gets no folder at all.
TEST_F(ScreenshotTest, ClipFoldersPerCameraAndType) {
    auto source = VideoMediaSource::make(
        CameraType::videographer,
        {shortClip("GX010001.MP4", ClipType::introInterview), shortClip("GX010002.MP4", ClipType::regular),
         shortClip("GX010003.MP4", ClipType::qrCode), shortClip("GX010004.MP4", ClipType::regular),
         shortClip("GX010005.MP4", ClipType::canopy)});
    auto project = Project::make(VideoSources::make({source}), StillsSourceManager::make(nullptr), "Jane O'Vezu 2",
                                 std::nullopt);
    drive(saveScreenshots(project, shots()));
    const std::string top = "videographer/JaneOVezu2." + project->id().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::set<std::string> expected{"videographer", top};
    // Folder names use underscores, while the picture names inside them use the camel case form of
    // the type.
    const std::pair<const char*, const char*> folders[] = {{"intro_interview", "introInterview"},
                                                           {"regular_1", "regular"},
                                                           {"regular_2", "regular"},
                                                           {"canopy", "canopy"}};
    for (const auto& [folder, caseName] : folders) {
        expected.insert(top + "/" + folder);
        expected.insert(top + "/" + folder + "/info.json");
        for (const char* time : {"0_00", "2_00"})
            expected.insert(top + "/" + folder + "/" + caseName + "." + time + ".JaneOVezu2.png");
    }
    // Equality also fails on surplus files. The listing holds 18 entries: the two upper folders,
    // and four folders with three files each.
    EXPECT_EQ(listing(shots()), expected);
    const auto info = nlohmann::json::parse(test::readText(shots() / top / "canopy" / "info.json"));
    EXPECT_EQ(info["type"], "canopy");
    EXPECT_EQ(info["camera"], "videographer");
    // Index 4 is the canopy clip, the last of the five given to the source. The count is read from
    // the clip after the export.
    EXPECT_EQ(info["interestPoints"].size(), source->clips()[4]->interestPoints().size());
}

TEST_F(ScreenshotTest, ASourceWithoutClipsEndsTheExport) {
    auto empty = VideoMediaSource::make(CameraType::handcam, {});
    auto full = VideoMediaSource::make(CameraType::videographer, {shortClip("GX010001.MP4", ClipType::regular)});
    auto sources = VideoSources::make({full});
    // The empty source stands first, so the missing folder below shows that the full one after it
    // was not exported either.
    sources->setSources({empty, full});
    auto project = Project::make(sources, StillsSourceManager::make(nullptr), "Jump", std::nullopt);
    test::LogCapture log;
    drive(saveScreenshots(project, shots()));
    EXPECT_EQ(log.count("No clips to screenshot"), 1u);
    EXPECT_FALSE(std::filesystem::exists(shots()));

    auto stillsOnly = Project::make(nullptr, StillsSourceManager::make(StillsMediaSource::make({placeholder("IMG_1.jpg")})),
                                    "Stills", std::nullopt);
    // Drops the lines of the first export, so that only the second is judged.
    log.clear();
    drive(saveScreenshots(stillsOnly, shots()));
    // The local variable does not get in the way of log::Error, because a name before :: is looked
    // up only among namespaces, types and templates.
    EXPECT_TRUE(log.texts(log::Error).empty());
    EXPECT_FALSE(std::filesystem::exists(shots()));
}

} // namespace
} // namespace vlm
