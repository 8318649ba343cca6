// vlm-road's import on a folder holding a copied card: the card's movies under DCIM make the jump, its photos
// are imported beside them and are not taken for movies, and the jump is named after the card's folder.
#include "tools/RoadDriver.h"

#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace vlm::test {
namespace {

class RoadDriverImport : public ImportTest {
protected:
    static void writePhoto(const std::filesystem::path& path) {
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        ASSERT_TRUE(photo.save(QString::fromStdString(path.string())));
    }
};

TEST_F(RoadDriverImport, ACopiedCardsMoviesMakeTheJumpAndItsPhotosStayPhotos) {
    const auto card = sources() / "0412-Smith";
    const auto camera = card / "DCIM" / "100GOPRO";
    std::filesystem::create_directories(camera);
    MediaFixtureSpec movie;
    movie.durationSeconds = 1;
    writeMediaFixture(camera / "GX010001.MP4", movie);
    writeMediaFixture(camera / "GX020001.MP4", movie);
    writePhoto(camera / "GOPR0002.JPG");

    // The driver installs the live services; the fakes of this test go over them.
    tools::RoadDriver road;
    Dependencies::Override<AnalysisProviderKey> analyses(provider);
    Dependencies::Override<QRDetectorFactoryKey> qrCodes(qr.factory());
    for (const auto& chosen : {card, card / ""}) {
        SCOPED_TRACE(chosen.string());
        EXPECT_EQ(road.importFootage(chosen, CameraType::handcam), 3u) << "the photo is imported too";
        ASSERT_TRUE(road.project());
        EXPECT_EQ(road.project()->name(), "0412-Smith");
        const auto& sources = road.project()->videoSources()->sources();
        ASSERT_EQ(sources.size(), 1u);
        std::set<std::string> clips;
        for (const auto& clip : sources[0]->clips()) {
            ASSERT_TRUE(clip);
            clips.insert(clip->file()->path().filename().string());
        }
        EXPECT_EQ(clips, (std::set<std::string>{"GX010001.MP4", "GX020001.MP4"}));
    }
}

TEST_F(RoadDriverImport, AFolderWithoutAMovieIsRefused) {
    const auto card = sources() / "photos" / "DCIM" / "100GOPRO";
    std::filesystem::create_directories(card);
    writePhoto(card / "GOPR0002.JPG");
    tools::RoadDriver road;
    Dependencies::Override<AnalysisProviderKey> analyses(provider);
    Dependencies::Override<QRDetectorFactoryKey> qrCodes(qr.factory());
    EXPECT_THROW(road.importFootage(sources() / "photos", CameraType::handcam), std::runtime_error);
}

} // namespace
} // namespace vlm::test
