// Poster pictures for a project's renders, chosen from its generated photos.
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Photos/Processing/ThumbnailCalculator.h"
#include "Velmora/Models/Photos/Processing/tests/PhotoTestSupport.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "tests/support/LogCapture.h"

namespace vlm {
namespace {

using Moment = ThumbnailRequest::Moment;

// Checks how poster pictures are picked for a project's renders: first the strict request for each
// kind of render and source, then the picks themselves. The fixture writes tiny files whose names
// carry the clip, time, face quality and camera, and points a project's stills sources at their
// folder. ThumbnailCalculator then hands out pictures render by render, and the tests compare
// photo names by render id. Requests are relaxed in later passes, and a picture too close to one
// already given is passed over.
TEST(ThumbnailRequestTest, StrictAsksByKindAndSource) {
    const auto v = CameraType::videographer;
    const auto h = CameraType::handcam;
    struct Case {
        RenderSource source;
        bool many;
        RenderKind kind;
        Moment moment;
        CameraType camera;
    };
    // The flag matters only for the source that has both cameras. With it set, all four kinds ask
    // for the handcam; without it, freefall and insta turn to the videographer, and freefall asks
    // for the exit. Highlights ask for the exit with a videographer alone, for freefall with a
    // selfie, and for the canopy with both.
    const Case cases[] = {
        {RenderSource::videographer, false, RenderKind::main, Moment::canopy, v},
        {RenderSource::videographer, false, RenderKind::freefall, Moment::freefall, v},
        {RenderSource::videographer, false, RenderKind::highlights, Moment::exit, v},
        {RenderSource::videographer, false, RenderKind::insta, Moment::freefall, v},
        {RenderSource::selfie, false, RenderKind::main, Moment::canopy, h},
        {RenderSource::selfie, false, RenderKind::freefall, Moment::freefall, h},
        {RenderSource::selfie, false, RenderKind::highlights, Moment::freefall, h},
        {RenderSource::selfie, false, RenderKind::insta, Moment::freefall, h},
        {RenderSource::both, true, RenderKind::main, Moment::canopy, h},
        {RenderSource::both, true, RenderKind::freefall, Moment::freefall, h},
        {RenderSource::both, true, RenderKind::highlights, Moment::canopy, h},
        {RenderSource::both, true, RenderKind::insta, Moment::freefall, h},
        {RenderSource::both, false, RenderKind::main, Moment::canopy, h},
        {RenderSource::both, false, RenderKind::freefall, Moment::exit, v},
        {RenderSource::both, false, RenderKind::highlights, Moment::canopy, h},
        {RenderSource::both, false, RenderKind::insta, Moment::freefall, v},
    };
    for (const auto& c : cases) {
        const RenderType type{c.kind, c.source};
        SCOPED_TRACE(type.id() + (c.many ? " many" : ""));
        // The second field is set for insta alone, and the third for every strict request.
        EXPECT_EQ(ThumbnailRequest::strict(type, c.many),
                  (ThumbnailRequest{c.moment, c.kind == RenderKind::insta, true, c.camera}));
    }
}

class ThumbnailTest : public test::PhotoEnvironment {
protected:
    Dependencies::Override<ProjectFolderProviderKey> m_projects{std::make_shared<FixedFolderProvider>(dir.path() / "projects")};
    // The real photo processing is installed here, not a table of answers.
    Dependencies::Override<StillsPhotoProcessingKey> m_photos{std::make_shared<PhotoProcessing>()};

    std::filesystem::path folder() const { return dir.path() / "photos"; }
    // Names are given without the extension. The six digits are tenths of a second, so 000200 is
    // 20.0 s, and the number after them is the face quality. One byte of content is enough, as the
    // tests judge by name.
    void photoFiles(const std::vector<std::string>& names) {
        std::filesystem::create_directories(folder());
        for (const auto& n : names)
            std::ofstream(folder() / (n + ".jpg")) << "x";
    }
    // A videographer's jump: a regular clip, a freefall clip whose exit is at 9 s, a canopy clip.
    ProjectRef videographerProject() {
        auto freefall = clip("GX010002.MP4", 60, ClipType::freefall);
        // Has to follow clip(), which clears the interest points.
        freefall->setInterestPoints({point(InterestType::exit, 9), point(InterestType::opening, 50)});
        // The order counts: a clip's position is the number that opens its photos' names, so 0 is
        // the regular clip, 1 the freefall and 2 the canopy.
        auto source = VideoMediaSource::make(CameraType::videographer,
                                             {clip("GX010001.MP4", 20, ClipType::regular), freefall,
                                              clip("GX010003.MP4", 60, ClipType::canopy)});
        auto project = Project::make(VideoSources::make({source}), StillsSourceManager::make(nullptr), "Jump", std::nullopt);
        // Only sets the folder. A test that asks for candidates directly has to load the photos
        // first.
        project->stillsSources()->setExtractedPhotoDirectory(folder());
        return project;
    }
    // Keyed by render id, so a comparison does not depend on the order in which pictures were
    // handed out.
    static std::map<std::string, std::string> names(const ThumbnailCalculator::Thumbnails& t) {
        std::map<std::string, std::string> out;
        for (const auto& [type, photo] : t)
            out[type.id()] = photo.photoName();
        return out;
    }
};

TEST_F(ThumbnailTest, RendersShareNoMomentAndRelaxTheirAsks) {
    // The photo at 12.0 s has a better face than the one at 20.0 s, 80 against 50, but lies only 2
    // s from the exit's pick at 10.0 s. That is why freefall has to settle for the weaker face.
    photoFiles({"1_Freefall_000100_90_v_#c", "1_Freefall_000120_80_v_c", "1_Freefall_000200_50_v", "2_Canopy_000050_60_v_c",
                "0_Footage_000030_5_v"});
    auto project = videographerProject();
    ThumbnailCalculator calculator(project);
    const auto thumbnails = drive(calculator.suggestedThumbnails());
    // main: the canopy; highlights: the exit's best face; freefall: the best face more than 6 s from it;
    // insta: its centred freefall photos are taken or too close, so the third pass gives the regular clip's.
    EXPECT_EQ(names(thumbnails), (std::map<std::string, std::string>{{"main_videographer", "2_Canopy_000050_60_v_c"},
                                                                     {"highlights_videographer", "1_Freefall_000100_90_v_#c"},
                                                                     {"freefall_videographer", "1_Freefall_000200_50_v"},
                                                                     {"insta_videographer", "0_Footage_000030_5_v"}}));
    // One clip time for each of the four pictures handed out.
    EXPECT_EQ(calculator.thumbnailClipTimes().size(), 4u);
}

TEST_F(ThumbnailTest, DeletedPhotosAreNeverSuggestedAndCandidatesSortByFace) {
    photoFiles({"1_Freefall_000100_90_v_#c", "1_Freefall_000120_80_v_c", "1_Freefall_000110_80_m", "1_Freefall_000130_5_v",
                "1_Freefall_000140_70_s"});
    auto project = videographerProject();
    // Deleted photos are named without the extension, just as photoFiles() takes them.
    project->stillsSources()->setDeletedPhotos({"1_Freefall_000100_90_v_#c"});
    // candidates() is called below before any suggestion is made, so the photos are loaded here.
    drive(project->stillsSources()->loadPhotos());
    ThumbnailCalculator calculator(project);
    std::vector<std::string> found;
    // Asking for a face drops the photo at 13.0 s with quality 5. The one at 14.0 s is missing
    // despite its 70, because its letter s does not count for the videographer.
    for (const auto& p : calculator.candidates(ThumbnailRequest{Moment::freefall, false, true, CameraType::videographer}))
        found.push_back(p.photoName());
    // Still-camera photos count as videographer photos; equal faces keep clip and time order.
    EXPECT_EQ(found, (std::vector<std::string>{"1_Freefall_000110_80_m", "1_Freefall_000120_80_v_c"}));
    found.clear();
    // An exit request that names no camera finds nothing, although the same request for the
    // videographer below finds three photos.
    for (const auto& p : calculator.candidates(ThumbnailRequest{Moment::exit, false, false, std::nullopt}))
        found.push_back(p.photoName());
    EXPECT_TRUE(found.empty());
    // With no face asked for, the photo of quality 5 comes in too, but last, since candidates are
    // still sorted by face. With the exit at 9 s, photos from 11.0 to 13.0 s count as its moment.
    for (const auto& p : calculator.candidates(ThumbnailRequest{Moment::exit, false, false, CameraType::videographer}))
        found.push_back(p.photoName());
    EXPECT_EQ(found, (std::vector<std::string>{"1_Freefall_000110_80_m", "1_Freefall_000120_80_v_c", "1_Freefall_000130_5_v"}));
    // The full run relaxes its requests, and even then the deleted photo must not come back,
    // though it has the best face in the folder.
    const auto thumbnails = drive(calculator.suggestedThumbnails());
    for (const auto& [type, photo] : thumbnails)
        EXPECT_NE(photo.photoName(), "1_Freefall_000100_90_v_#c");
}

TEST_F(ThumbnailTest, WithoutRenderTypesNothingAndOneLine) {
    auto project = Project::make(nullptr, StillsSourceManager::make(StillsMediaSource::make({placeholder("IMG_1.jpg")})),
                                 "Stills", std::nullopt);
    // Capturing starts before the calculator is built, so a line logged by its constructor would
    // be counted too.
    test::LogCapture log;
    ThumbnailCalculator calculator(project);
    EXPECT_TRUE(drive(calculator.suggestedThumbnails()).empty());
    EXPECT_EQ(log.count("No renders when calculating thumbnails"), 1u);
    EXPECT_TRUE(calculator.renders().empty());
}

TEST_F(ThumbnailTest, FacelessPhotosAreHandedOutInTheThirdPass) {
    // All faces are weak and there is no canopy photo, so main ends up with a freefall picture.
    // The photos at 10.0 and 12.0 s tie at quality 5; the earlier one wins and thereby rules out
    // the other, 2 s away. The remaining four lie 10 s apart, just enough for four renders.
    photoFiles({"1_Freefall_000100_5_v", "1_Freefall_000120_5_v", "1_Freefall_000200_8_v", "1_Freefall_000300_2_v",
                "1_Freefall_000400_1_v"});
    auto project = videographerProject();
    ThumbnailCalculator calculator(project);
    const auto thumbnails = drive(calculator.suggestedThumbnails());
    // Best face first, each more than 6 s from those already given: 20.0, 10.0, 30.0, 40.0 (12.0 is too close).
    EXPECT_EQ(names(thumbnails), (std::map<std::string, std::string>{{"main_videographer", "1_Freefall_000200_8_v"},
                                                                     {"highlights_videographer", "1_Freefall_000100_5_v"},
                                                                     {"insta_videographer", "1_Freefall_000300_2_v"},
                                                                     {"freefall_videographer", "1_Freefall_000400_1_v"}}));
}

} // namespace
} // namespace vlm
