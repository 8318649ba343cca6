/*
 * Checks the video preview with files on disk: a generated movie for the full path and plain text
 * for the failing one. The QR code comes from a text file beside the movie, and a stub provider
 * answers the booking lookup. Each test makes the preview, waits until loading ends, then asks for
 * thumbnails and waits for those.
 */
#include "tests/support/TestSupport.h"
#include "Velmora/Features/ImportPreview/ImportVideoPreviewVM.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"
#include "VLMAPI/BookingsProvider.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QEventLoop>

namespace vlm {
namespace test {
namespace {

// Knows one booking, under the link "jump-7", and records every lookup. The record is mutable
// because booking is const.
class OneBooking final : public BookingsProvider {
public:
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    std::vector<Filmer> filmers() const override { return {}; }
    std::optional<Filmer> filmer(std::int64_t) const override { return std::nullopt; }
    std::string searchString() const override { return {}; }
    void setSearchString(const std::string&) override {}
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    bool updateInProgress() const override { return false; }
    void update() override {}
    std::vector<Booking> bookingList(bool) const override { return {}; }
    std::optional<Booking> booking(const std::string& link, bool onlyUnlinked) const override {
        asked.push_back({link, onlyUnlinked});
        if (link != "jump-7")
            return std::nullopt;
        Booking b;
        b.name = "Ann Lee";
        b.link = link;
        return b;
    }
    std::optional<Booking> bookingLookup(std::int64_t) const override { return std::nullopt; }
    mutable std::vector<std::pair<std::string, bool>> asked;
};

class ImportVideoPreviewTest : public ImportTest {
protected:
    std::shared_ptr<OneBooking> bookings = std::make_shared<OneBooking>();
    // Declared after the stub it is built from, and destroyed before it.
    Dependencies::Override<BookingsProviderKey> m_bookings{bookings};

    bool settle(const std::function<bool()>& pred) {
        return test::spinUntil(pred, std::chrono::seconds(60));
    }
};

TEST_F(ImportVideoPreviewTest, OrientationBookingAndSixThumbnailsOnce) {
    const std::string folder = "2026_1216_1300#P";
    MediaFixtureSpec spec;
    spec.durationSeconds = 1.2;
    // Read back below as Orientation::right, which differs from the starting value and so proves
    // that the file was read.
    spec.rotationDegrees = 90;
    std::filesystem::create_directories(imports() / folder);
    writeMediaFixture(imports() / folder / "GX010001.MP4", spec);
    // The second part, jump-7, is the link that the stub recognises.
    writeFile(imports() / folder / "GX010001.qr.txt", "f:jump-7:3:v");
    auto vm = ImportVideoPreviewVM::make(ImportFile::make(folder, "GX010001.MP4"));
    // Right after make the strip already has six entries, still without images.
    EXPECT_EQ(vm->thumbnails().size(), 6u);
    EXPECT_FALSE(vm->thumbnails()[0].image);
    ASSERT_TRUE(settle([&] { return !vm->loading(); }));
    EXPECT_EQ(vm->orientation(), Orientation::right);
    EXPECT_EQ(vm->bookingName(), "Ann Lee");
    ASSERT_EQ(bookings->asked.size(), 1u);
    EXPECT_TRUE(bookings->asked[0].second) << "only bookings not yet linked to a jump";
    EXPECT_EQ(qr.calls, 0) << "no QR detection of its own";

    vm->requestThumbs();
    ASSERT_TRUE(settle([&] { return !vm->makingThumbs(); }));
    ASSERT_EQ(vm->thumbnails().size(), 6u);
    for (const auto& thumb : vm->thumbnails()) {
        ASSERT_TRUE(thumb.image);
        // The 16:9 box at height 70 is 124 wide; the sizes are checked as limits, because a turned
        // picture need not fill it.
        EXPECT_LE(thumb.image->width, 124);
        EXPECT_LE(thumb.image->height, 70);
    }
    // A new set of thumbnails would carry new ids, so an unchanged id shows that the second
    // request made nothing.
    const auto firstId = vm->thumbnails()[0].id;
    vm->requestThumbs();
    EXPECT_FALSE(vm->makingThumbs());
    EXPECT_EQ(vm->thumbnails()[0].id, firstId);
    // Exact comparison works because both sides do the same float divisions.
    EXPECT_EQ(ImportVideoPreviewVM::samplingPoints(), (std::vector<float>{0.f, 1.f / 6, 2.f / 6, 3.f / 6, 4.f / 6, 5.f / 6}));
}

TEST_F(ImportVideoPreviewTest, UnreadableVideoKeepsPlaceholders) {
    const std::string folder = "2026_1216_1301#P";
    writeFile(imports() / folder / "GX010001.MP4", "not a movie");
    // The code is well formed but the stub has no booking for "other", so the name stays empty
    // because of the lookup.
    writeFile(imports() / folder / "GX010001.qr.txt", "f:other:3:v");
    auto vm = ImportVideoPreviewVM::make(ImportFile::make(folder, "GX010001.MP4"));
    ASSERT_TRUE(settle([&] { return !vm->loading(); }));
    // The read fails, so the starting value remains.
    EXPECT_EQ(vm->orientation(), Orientation::up);
    EXPECT_FALSE(vm->bookingName());
    vm->requestThumbs();
    // Making must end even though the file cannot be read, or this wait would time out.
    ASSERT_TRUE(settle([&] { return !vm->makingThumbs(); }));
    ASSERT_EQ(vm->thumbnails().size(), 6u);
    EXPECT_FALSE(vm->thumbnails()[0].image);
}

} // namespace
} // namespace test
} // namespace vlm
