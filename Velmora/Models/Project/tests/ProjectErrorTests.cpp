/*
 * Fixes how a project's problems and step statuses read and sort, and which product parts count as
 * missing for given footage. The tests are mostly tables: rows are built with the ProjectError
 * factories and a loop compares them, naming the row through SCOPED_TRACE when one fails. Equality
 * and order differ on purpose in what they look at: two errors of one kind with different details
 * are unequal, yet neither sorts before the other.
 */
#include "Velmora/Models/Project/ProjectError.h"
#include "Velmora/Models/Project/SourceTypes.h"
#include "Velmora/Models/Project/StepStatus.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace vlm {
namespace {

using C = ProjectError::Case;

// Lower ranks come first, from 0 for an edit that is too long to 90 for the full-frame advice. The
// rank does not follow the severity: a missing booking is a warning with rank 20 and stands before
// a missing clip type, an error with rank 30.
TEST(ProjectErrorTests, MessagesSeveritiesAndRanks) {
    // The texts are written out in full, so changing a word, a severity or a rank in ProjectError
    // means changing its row here too.
    struct Row {
        ProjectError error;
        const char* message;
        ProjectError::Severity severity;
        int rank;
    };
    // The file names with control characters are split into several literals because a hex escape
    // takes in every hex digit after it: "\x01" followed directly by "01" would be read as one
    // escape, and so would "\xAE" followed by "4". Traced through, GX, the control character, 01,
    // the override and 4PM.exe are shown as "GX014PM.exe". Without a clip,
    // freefallReadFromPicture() falls back to a text about clips in general.
    const Row rows[] = {
        {ProjectError::missingClipType(ClipType::freefall), "Unable to detect Freefall - Check the Camera Type.",
         ProjectError::Severity::error, 30},
        {ProjectError::missingClipType(ClipType::canopy), "Unable to detect Canopy", ProjectError::Severity::error, 30},
        {ProjectError::freefallReadFromPicture({"GX010003.MP4", ClipType::canopy}),
         "Unable to detect Freefall: GX010003.MP4 was typed Canopy from its picture alone. If it is the freefall, set "
         "its type to Freefall and Re-Generate to bring back the Freefall, Highlights and Insta movies.",
         ProjectError::Severity::error, 30},
        // A file's name is shown without its control characters: the override would show "exe.MP4" as "4PM.exe".
        {ProjectError::freefallReadFromPicture({"GX\x01" "01\xE2\x80\xAE" "4PM.exe", ClipType::canopy}),
         "Unable to detect Freefall: GX014PM.exe was typed Canopy from its picture alone. If it is the freefall, set "
         "its type to Freefall and Re-Generate to bring back the Freefall, Highlights and Insta movies.",
         ProjectError::Severity::error, 30},
        {ProjectError::freefallReadFromPicture(),
         "Unable to detect Freefall: clips were typed from their picture alone. If one of them is the freefall, set "
         "its type to Freefall and Re-Generate to bring back the Freefall, Highlights and Insta movies.",
         ProjectError::Severity::error, 30},
        {ProjectError::clipMissingAtPlan("GX010003.MP4"),
         "GX010003.MP4 was missing when the movies were made. Put its file back: the movies are made again with it.",
         ProjectError::Severity::error, 28},
        {ProjectError::clipFileReplaced("GX\x01" "010005.MP4"), "GX010005.MP4 was replaced by another file",
         ProjectError::Severity::error, 28},
        {ProjectError::interestPointNotPositioned(InterestType::opening), "Unable to position Opening",
         ProjectError::Severity::error, 40},
        {ProjectError::missingProductPart(ProductPart::vip), "Product: Expected Combo videos",
         ProjectError::Severity::warning, 45},
        {ProjectError::missingProductPart(ProductPart::eitherVideo), "Product: Expected Video clips",
         ProjectError::Severity::warning, 45},
        {ProjectError::plain(C::noBooking), "Unable to find Booking", ProjectError::Severity::warning, 20},
        // Next to the top: a movie that could not be made (or made again) is the first thing staff need to know.
        {ProjectError::renderFailed("Full Adventure could not be made: the disk holding the projects is full: 0 bytes free"),
         "Render failed: Full Adventure could not be made: the disk holding the projects is full: 0 bytes free",
         ProjectError::Severity::warning, 5},
        // A failed photos or analysis step holds up the jump's movies: above every other problem but a long edit.
        {ProjectError::stepFailed("Photos could not be made: 44 photos could not be written: the disk holding the "
                                  "projects is full: 8192 bytes free. Free space on it: the photos are made again "
                                  "once there is room"),
         "Processing failed: Photos could not be made: 44 photos could not be written: the disk holding the projects "
         "is full: 8192 bytes free. Free space on it: the photos are made again once there is room",
         ProjectError::Severity::error, 3},
        {ProjectError::plain(C::editTooLong), "Edit is too long", ProjectError::Severity::error, 0},
        {ProjectError::plain(C::notFullFrame), "Film full frame (4:3 or 7:8) for better Insta & Photos",
         ProjectError::Severity::notice, 90},
        {ProjectError::plain(C::duplicateCameraTypes),
         "Both sources have the same Camera Type. Please correct one of them.", ProjectError::Severity::error, 25},
        {ProjectError::plain(C::notEnoughPaddingForCrossfade),
         "More padding before landing would allow a better crossfade.", ProjectError::Severity::notice, 58},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(row.error.message(), row.message);
        EXPECT_EQ(row.error.severity(), row.severity);
        EXPECT_EQ(row.error.sortRank(), row.rank);
    }
}

// Sorting goes by rank: the input has 90, 20, 0 and 30 and must come out as 0, 20, 30 and 90.
TEST(ProjectErrorTests, SortingAndEquality) {
    std::vector<ProjectError> errors{ProjectError::plain(C::notFullFrame), ProjectError::plain(C::noBooking),
                                     ProjectError::plain(C::editTooLong),
                                     ProjectError::missingClipType(ClipType::canopy)};
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors[0], ProjectError::plain(C::editTooLong));
    EXPECT_EQ(errors[1], ProjectError::plain(C::noBooking));
    EXPECT_EQ(errors[2], ProjectError::missingClipType(ClipType::canopy));
    EXPECT_EQ(errors[3], ProjectError::plain(C::notFullFrame));

    const auto canopy = ProjectError::missingClipType(ClipType::canopy);
    const auto landing = ProjectError::missingClipType(ClipType::landing);
    // Canopy and landing differ in their clip type but tie in the order. Code that treats "neither
    // is less" as "equal", as std::set does, would therefore drop one of them; telling them apart
    // takes == and the hash.
    EXPECT_NE(canopy, landing);
    EXPECT_FALSE(canopy < landing);
    EXPECT_FALSE(landing < canopy);
    // Three go in and two remain, because the second canopy error equals the first. That needs
    // equal errors to have equal hashes, so a detail added to the comparison must be handled in
    // the hash to match.
    std::unordered_set<ProjectError> set{canopy, landing, ProjectError::missingClipType(ClipType::canopy)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ProjectErrorTests, StepStatusTexts) {
    // A fixed moment, so that the comparisons do not depend on when the test runs.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    EXPECT_EQ(StepStatus::retrying(3, when).displayText(), "Retry#3");
    EXPECT_EQ(StepStatus::waitingForUpload().displayText(), "Waiting for upload");
    EXPECT_EQ(StepStatus::ready().displayText(), "Ready");
    // The time of the next try is part of the status though displayText() leaves it out: two
    // statuses can both read "Retry#3" and still be unequal.
    EXPECT_NE(StepStatus::retrying(3, when), StepStatus::retrying(3, when + std::chrono::seconds(1)));
    EXPECT_EQ(StepStatus::retrying(3, when), StepStatus::retrying(3, when));
    EXPECT_NE(StepStatus::done(), StepStatus::failed());
}

// Sets the flags by position, in the order either video, selfie, videographer, stills, expected
// selfie. product(false, false, false, false, true) thus asks for the expected selfie alone. The
// last two may be left out and are then off.
Product product(bool either, bool selfie, bool videographer, bool stills = false, bool expectSelfie = false) {
    Product p;
    p.name = "Tandem";
    p.eitherVideo = either;
    p.selfie = selfie;
    p.videographer = videographer;
    p.expectManualStills = stills;
    p.expectSelfie = expectSelfie;
    return p;
}

// A product with both selfie and videographer is a combo: with just the handcam there, the missing
// half is reported as vip, not as videographer. When videographer is wanted alone, the same
// footage gives videographer. A handcam satisfies "either video", while stills by themselves do
// not, and an expected selfie counts as missing just like a selfie that is part of the product.
TEST(ProjectErrorTests, ProductPartCheckTable) {
    using test::sourceTypes;
    const std::set<CameraType> handcam{CameraType::handcam};
    const std::set<CameraType> videographer{CameraType::videographer};
    const std::set<CameraType> both{CameraType::handcam, CameraType::videographer};
    // The footage is what the project has, the product what was sold; missing lists the parts the
    // check must report, and is empty when the footage covers the product.
    struct Row {
        const char* name;
        Product product;
        SourceTypes footage;
        std::vector<ProductPart> missing;
    };
    const Row rows[] = {
        {"either video, handcam", product(true, false, false), sourceTypes(handcam), {}},
        {"either video, stills only", product(true, false, false), sourceTypes({}, true), {ProductPart::eitherVideo}},
        {"combo, handcam only", product(false, true, true), sourceTypes(handcam), {ProductPart::vip}},
        {"combo, both", product(false, true, true), sourceTypes(both), {}},
        {"videographer, handcam only", product(false, false, true), sourceTypes(handcam), {ProductPart::videographer}},
        {"expect selfie, videographer only", product(false, false, false, false, true), sourceTypes(videographer),
         {ProductPart::selfie}},
        {"selfie and stills, videographer only", product(false, true, false, true), sourceTypes(videographer),
         {ProductPart::selfie, ProductPart::manualStills}},
        {"nothing expected", product(false, false, false), sourceTypes({}), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ProjectError> expected;
        for (const auto part : row.missing)
            expected.push_back(ProjectError::missingProductPart(part));
        // Compares whole lists, so order and number matter: for the product with selfie and
        // stills, filmed by the videographer alone, the selfie must be reported before the manual
        // stills.
        EXPECT_EQ(missingProductPartErrors(row.footage, row.product), expected);
    }
}

} // namespace
} // namespace vlm
