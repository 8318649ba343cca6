// The project preview of a jump without video: which photos or still files fill its four slots, and the
// pictures arriving for a jump that has only still files.
#include "Velmora/Features/Info/ProjectPreviewVM.h"
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vlm {
namespace {

class ProjectPreviewTest : public test::ShellEnv, public ::testing::Test {
protected:
    Dependencies::Override<StillsPhotoProcessingKey> photos{std::make_shared<PhotoProcessing>()};

    // Photo i of a list, with the given face quality.
    static GeneratedPhoto photo(int i, float face) {
        ProvidesPhotoFilename name;
        name.clipIndex = i;
        name.clipType = ClipType::freefall;
        name.faceQuality = face;
        const auto stem = name.photoFilename();
        return GeneratedPhoto("/photos/" + stem + ".jpg", *PhotoFilenameInfo::parse(stem), std::nullopt);
    }
    // Still file i is a plain picture 100 + i pixels wide, so a slot tells which file it shows.
    std::vector<ImportFileRef> stillFiles(int count) {
        std::vector<ImportFileRef> out;
        for (int i = 0; i < count; ++i) {
            auto file = ImportFile::make("2026-12-17 Stills", "IMG_" + std::to_string(1000 + i) + ".JPG");
            std::filesystem::create_directories(file->path().parent_path());
            QImage image(100 + i, 60, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            EXPECT_TRUE(image.save(QString::fromStdString(file->path().string()), "JPG"));
            out.push_back(file);
        }
        return out;
    }
    static std::vector<std::string> names(const ProjectPreviewVM::StillPicks& picks) {
        std::vector<std::string> out;
        for (const auto& p : picks)
            out.push_back(p ? p->stem().string() : "-");
        return out;
    }
};

TEST_F(ProjectPreviewTest, TheBestFaceOfEachQuarterOfThePhotos) {
    // Twenty photos: the best face of each group of five sits at 3, 5, 12 and 19; 5 and 8 tie (the earlier wins).
    std::vector<GeneratedPhoto> twenty;
    const std::set<int> best = {3, 5, 8, 12, 19};
    for (int i = 0; i < 20; ++i)
        twenty.push_back(photo(i, best.count(i) ? 0.9f : 0.1f * float(i % 5)));
    const auto picks = ProjectPreviewVM::stillPicks(twenty, {});
    EXPECT_EQ(names(picks), (std::vector<std::string>{twenty[3].photoName(), twenty[5].photoName(),
                                                      twenty[12].photoName(), twenty[19].photoName()}));
}

TEST_F(ProjectPreviewTest, FewPhotosFallBackToTheStillFilesOnlyWhenThereAreEnough) {
    std::vector<GeneratedPhoto> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(photo(i, 0.5f));
    const auto nine = stillFiles(9);
    EXPECT_EQ(names(ProjectPreviewVM::stillPicks(four, nine)),
              (std::vector<std::string>{"IMG_1002", "IMG_1003", "IMG_1004", "IMG_1005"}));
    const std::vector<ImportFileRef> eight(nine.begin(), nine.begin() + 8);
    EXPECT_EQ(names(ProjectPreviewVM::stillPicks(four, eight)), (std::vector<std::string>(4, "-")));
}

TEST_F(ProjectPreviewTest, AJumpWithOnlyStillFilesShowsFourOfThem) {
    auto p = Project::make(nullptr, StillsSourceManager::make(StillsMediaSource::make(stillFiles(9))),
                           std::string("Stills only"), std::nullopt);
    p->stillsSources()->setExtractedPhotoDirectory(dir.path() / "no-photos-yet");
    auto vm = ProjectPreviewVM::make(p);
    vm->load();
    const auto widths = [&] {
        std::vector<int> out;
        for (const auto& v : vm->thumbnails())
            out.push_back(v.value<QImage>().width());
        return out;
    };
    ASSERT_TRUE(test::eventually([&] { return widths() == std::vector<int>{102, 103, 104, 105}; }))
        << widths()[0] << " " << widths()[3];
    EXPECT_EQ(vm->angles(), (QVariantList{0, 0, 0, 0}));

    // Without a still camera and without video nothing is read.
    auto empty = ProjectPreviewVM::make(Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Empty"), std::nullopt));
    empty->load();
    settle();
    for (const auto& v : empty->thumbnails())
        EXPECT_TRUE(v.value<QImage>().isNull());
}

} // namespace
} // namespace vlm
