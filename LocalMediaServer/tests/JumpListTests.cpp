/*
 * Tests when a jump is listed, how its renders and photos are reported, how the JSON answer is
 * read and written, and how scaled photos are cached. The jump tests combine a set of facts with
 * real files in a temporary folder, because serverJumpInfo looks at both: the facts alone do not
 * list a jump until a render file exists. The cache tests request a photo at some width through
 * one helper, which opens the file, hands it to the cache and reads back the answer. They then
 * count the files in the cache folder, which shows whether a copy was made, reused or deleted.
 * Each test builds its own fixture, so none relies on files left by another.
 */
#include "LocalMediaServer/ImageCache.h"
#include "LocalMediaServer/JumpList.h"
#include "LocalMediaServer/tests/ServerHarness.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vlm::test {
namespace {

// All three have the same source, so the tests below tell them apart by kind alone.
const RenderType mainV{RenderKind::main, RenderSource::videographer};
const RenderType highV{RenderKind::highlights, RenderSource::videographer};
const RenderType freeV{RenderKind::freefall, RenderSource::videographer};

// A jump whose facts meet every condition for being listed. Only a render file on disk is missing,
// and each test writes the ones it needs. Tests that spoil a condition work on a copy of the
// facts, so the fixture stays valid for the next case.
struct JumpFixture {
    TempDir dir;
    JumpFacts facts;
    JumpFixture() {
        facts.id = QUuid::createUuid();
        Booking booking;
        booking.name = "Ana Example";
        facts.booking = booking;
        facts.hasEnoughPhotos = true;
        facts.processingFinishedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        facts.listState = ProjectListState::uploaded;
        facts.hasVideoSources = true;
        facts.offeredRenderTypes = {mainV, highV, freeV};
        facts.renderedInfoId = QUuid::createUuid();
        facts.projectFolder = dir / "project";
    }
    // The folder is named after the rendered information's id in upper case. The id is
    // dereferenced, so it must be set when this is called; the case that clears it does so on a
    // copy.
    std::filesystem::path renders() const {
        return facts.projectFolder / "renders" / ServedFolder::upper(*facts.renderedInfoId);
    }
    std::filesystem::path photos() const {
        return facts.projectFolder / "photos" / ServedFolder::upper(*facts.renderedInfoId);
    }
};

// Starts from a jump that is listed, then breaks one condition at a time, so each refusal can only
// come from that condition.
TEST(JumpList, ListedOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* what;
        std::function<void(JumpFacts&)> change;
    };
    const std::vector<Case> cases{
        {"no booking", [](JumpFacts& f) { f.booking.reset(); }},
        {"too few photos", [](JumpFacts& f) { f.hasEnoughPhotos = false; }},
        {"not finished", [](JumpFacts& f) { f.processingFinishedAt.reset(); }},
        {"excluded from TV", [](JumpFacts& f) { f.excludedFromTV = true; }},
        {"a step failed", [](JumpFacts& f) { f.listState = ProjectListState::stepFailed; }},
        {"awaiting review", [](JumpFacts& f) { f.listState = ProjectListState::readyForReview; }},
        {"no video sources", [](JumpFacts& f) { f.hasVideoSources = false; }},
        {"no rendered information", [](JumpFacts& f) { f.renderedInfoId.reset(); }},
    };
    JumpFixture fx;
    // Without this file every case below would be refused for want of a render, and the loop would
    // pass whatever the conditions did.
    writeFile(fx.renders() / "main_videographer.mp4", "x");
    ASSERT_TRUE(serverJumpInfo(fx.facts, TvPreviewDisplay::wowOnly));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JumpFacts f = fx.facts;
        c.change(f);
        EXPECT_FALSE(serverJumpInfo(f, TvPreviewDisplay::wowOnly));
    }
    // The fixture already covers the uploaded state; these are two more states that still list the
    // jump.
    for (auto state : {ProjectListState::approved, ProjectListState::uploading}) {
        JumpFacts f = fx.facts;
        f.listState = state;
        EXPECT_TRUE(serverJumpInfo(f, TvPreviewDisplay::wowOnly));
    }
}

TEST(JumpList, RendersPhotosAndDisplayStates) {
    JumpFixture fx;
    EXPECT_FALSE(serverJumpInfo(fx.facts, TvPreviewDisplay::wowOnly)); // no render file yet
    writeFile(fx.renders() / "main_videographer.mp4", "x");
    writeFile(fx.renders() / "freefall_videographer.mp4", "x");
    // Of these four only the first two are expected as featured photos. An upper-case extension is
    // accepted, and q#3.png shows that a # in the name is not enough by itself.
    writeFile(fx.photos() / "p#1.jpg", "x");
    writeFile(fx.photos() / "p#2.AVIF", "x");
    writeFile(fx.photos() / "plain.jpg", "x");
    writeFile(fx.photos() / "q#3.png", "x");
    Product product;
    product.videographer = true;
    // Only the main video is entitled, while files exist for main and freefall. Main has both and
    // is available; freefall has a file but no entitlement and is locked; highlights has neither
    // and is generating, so a missing file is reported ahead of a missing entitlement.
    product.entitledVideos = {RenderKind::main};
    fx.facts.booking->product = product;
    const auto jump = serverJumpInfo(fx.facts, TvPreviewDisplay::wowOnly);
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->name, "Ana Example");
    EXPECT_EQ(jump->renderId, *fx.facts.renderedInfoId);
    EXPECT_FALSE(jump->preview);
    EXPECT_EQ(jump->renderTypeInfo,
              (std::vector<RenderTypeInfo>{{mainV, true}, {highV, false}, {freeV, true}}));
    EXPECT_EQ(jump->renderDisplayInfo,
              (std::vector<RenderDisplayInfo>{{mainV, DisplayState::available},
                                              {highV, DisplayState::generating},
                                              {freeV, DisplayState::locked}}));
    auto photos = jump->featuredPhotos;
    // Sorted first so that the comparison does not depend on the order in which the photos were
    // found.
    std::sort(photos.begin(), photos.end());
    EXPECT_EQ(photos, (std::vector<std::string>{"p#1.jpg", "p#2.AVIF"}));
    // Without a product the same jump becomes a preview, and its main video changes from available
    // to preview.
    fx.facts.booking->product.reset();
    const auto unpaid = serverJumpInfo(fx.facts, TvPreviewDisplay::allEdits);
    ASSERT_TRUE(unpaid);
    EXPECT_TRUE(unpaid->preview);
    EXPECT_EQ(unpaid->renderDisplayInfo[0].display, DisplayState::preview);
}

TEST(JumpList, WholeResponse) {
    TempDir posters;
    writeFile(posters / "a.png", "x");
    writeFile(posters / "b.txt", "x");
    writeFile(posters / ".hidden.png", "x");
    DZInfo info;
    const QUuid computer = QUuid::fromString(QStringLiteral("0a0b0c0d-0000-4000-8000-00000000000f"));
    // No jumps are passed in, so what is checked comes from the poster folder, the default DZInfo
    // and the computer's id. The text file and the hidden picture are left out, and the remaining
    // poster is listed by the MD5 of its file name, not of its contents.
    const auto r = buildJumpsResponse({}, info, posters.path(), computer);
    EXPECT_EQ(r.posters, (std::vector<std::string>{text::md5String("a.png")}));
    ASSERT_TRUE(r.tvInfo);
    EXPECT_EQ(r.tvInfo->name, "???");
    // The id goes out in upper case and without the braces that QUuid::toString adds by default.
    EXPECT_EQ(r.vidServerId, "0A0B0C0D-0000-4000-8000-00000000000F");
    const auto j = r.toJson();
    EXPECT_EQ(j["tvInfo"].size(), 3u);
    EXPECT_EQ(j["minimumClientVersion"], "3.0.0");
}

// Compared as text, 3.10.0 would sort before 3.9.0. A version with fewer parts is the lower one:
// 3.1 is not equal to 3.1.0.
TEST(WireTypes, VersionsCompareNumerically) {
    EXPECT_LT(compareVersions("3.0.9", "3.1.0"), 0);
    EXPECT_GT(compareVersions("3.10.0", "3.9.0"), 0);
    EXPECT_EQ(compareVersions("3.1.0", "3.1.0"), 0);
    EXPECT_LT(compareVersions("3.1", "3.1.0"), 0);
}

TEST(WireTypes, ReadingToleratesIncompatibleServers) {
    // An outdated server's answer may hold nothing but its version. Reading it must not throw, or
    // the caller could not learn that the server is outdated.
    const auto old = JumpsResponse::fromJson({{"version", "3.0.9"}});
    EXPECT_TRUE(old.serverIsOutdated());
    EXPECT_TRUE(old.jumps.empty());
    EXPECT_EQ(old.vidServerId, "");
    // The same tolerance applies the other way round: when the server demands a newer client, the
    // missing lists and id are not an error.
    const auto newer = JumpsResponse::fromJson({{"version", "3.1.0"}, {"minimumClientVersion", "3.1.1"}});
    EXPECT_TRUE(newer.clientIsOutdated());
    EXPECT_THROW(JumpsResponse::fromJson({{"version", "3.1.0"}, {"jumps", nlohmann::json::array()},
                                          {"posters", nlohmann::json::array()}}),
                 std::exception); // no vidServerId
    // With compatible versions the two lists and the id are enough. The minimum client version
    // falls back to 0.0.0, which shuts out no client, and tvInfo may be absent.
    const auto full = JumpsResponse::fromJson({{"version", "3.1.0"},
                                               {"jumps", nlohmann::json::array()},
                                               {"posters", nlohmann::json::array()},
                                               {"vidServerId", "X"}});
    EXPECT_EQ(full.minimumClientVersion, "0.0.0");
    EXPECT_FALSE(full.tvInfo);
    // The version is the one field needed in every case, since it decides how the rest is read.
    EXPECT_THROW(JumpsResponse::fromJson(nlohmann::json::object()), std::exception);
}

TEST(WireTypes, AvailabilityHasItsOwnIdentity) {
    const RenderTypeInfo info{mainV, true};
    // Two values built from the same arguments still differ, so equality cannot be used to find
    // out whether the content is the same.
    EXPECT_NE(RenderTypeAvailability(info, true, false), RenderTypeAvailability(info, true, false));
    EXPECT_EQ(RenderTypeAvailability(info, false, false).availability, RenderTypeAvailability::Availability::locked);
    EXPECT_EQ(RenderTypeAvailability({highV, false}, false, false).availability,
              RenderTypeAvailability::Availability::generating);
}

// The colour is given as red, green, blue, alpha. The tests that tell an old photo from a new one
// depend on this order.
void writeJpeg(const std::filesystem::path& path, int width, int height, cv::Scalar rgba = {1, 2, 3, 255}) {
    const auto jpeg = ImageFile::encode(Image::filled(width, height, rgba), ImageCodec::jpeg, 0.9);
    writeFile(path, std::string(jpeg.begin(), jpeg.end()));
}

class ImageCacheTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above the cache
    // and the source path, which are both built from it.
    ImageCache cache{dir / "cache"};
    std::filesystem::path source = dir / "photo.jpg";
    void SetUp() override { writeJpeg(source, 100, 50); }
    // Where `in` keeps the photo's copy at `width`.
    std::filesystem::path copyOf(const ImageCache& in, std::int64_t width) const {
        // The name depends on the photo's present identity as well as its path and width, so the
        // same call gives another path once the photo is replaced. The photo must exist, because
        // its identity is dereferenced. Callers pass widths that are steps already.
        return in.fileFor(source, width, *fileIdentity(source));
    }
    std::size_t cached(const std::string& folder = "cache") const {
        // The iterator throws when the folder does not exist, so a count of 0 also proves that the
        // folder is there.
        return std::size_t(std::distance(std::filesystem::directory_iterator(dir / folder), {}));
    }
    std::uint64_t cachedBytes(const std::string& folder) const {
        std::uint64_t total = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir / folder))
            total += e.file_size();
        return total;
    }
    // The bytes the cache answers for the picture at `path` (opened as the server opens it).
    std::vector<std::uint8_t> imageData(const std::filesystem::path& path, const std::optional<std::string>& width) {
        return imageData(cache, path, width);
    }
    std::vector<std::uint8_t> imageData(ImageCache& from, const std::filesystem::path& path,
                                        const std::optional<std::string>& width) {
        std::error_code error;
        auto opened = openRegularFile(path, error, false);
        // A file that cannot be opened ends here with a system_error, before the cache is asked.
        // That keeps it apart from ImageCache::Fail, which the cache itself throws.
        if (!opened)
            throw std::system_error(error);
        const auto file = from.imageFile(path, std::move(*opened), width);
        std::vector<std::uint8_t> bytes(file.size);
        // Reads through the returned descriptor, not through a path, and checks that the stated
        // size matches the bytes that can be read.
        std::size_t got = 0;
        EXPECT_TRUE(readAt(file.fd.get(), 0, bytes.data(), bytes.size(), got));
        EXPECT_EQ(got, bytes.size());
        return bytes;
    }
};

TEST_F(ImageCacheTest, ScalesOnceAndReadsTheCacheAfter) {
    EXPECT_EQ(imageData(source, std::nullopt), readBytes(source));
    // A width that is not a number counts as no width at all: the photo is sent as it is and no
    // copy is made.
    EXPECT_EQ(imageData(source, std::string("wide")), readBytes(source));
    EXPECT_EQ(cached(), 0u);
    const auto scaled = imageData(source, std::string("48"));
    EXPECT_EQ(ImageFile::info(scaled)->width, 48);
    EXPECT_EQ(ImageFile::info(scaled)->height, 24);
    EXPECT_EQ(cached(), 1u);
    // A plus sign and leading zeros are dropped when the width is parsed, so "+048" leads to the
    // same file as "48" and not to a second copy.
    EXPECT_EQ(copyOf(cache, 48), copyOf(cache, *ImageCache::parseWidth("+048")));
    EXPECT_EQ(readBytes(copyOf(cache, 48)), scaled);
    LogCapture log;
    EXPECT_EQ(imageData(source, std::string("1920")), readBytes(source));
    EXPECT_EQ(log.count("Image is smaller than requested"), 1u);
    EXPECT_EQ(cached(), 1u) << "a width wider than the photo keeps no copy of it";
}

// Any LAN peer may ask any width of any photo the jump list names: a width at or above the photo's own is the
// photo itself, with no copy of it kept and nothing scaled, however many such widths are asked. A photo replaced
// under the same name is measured again.
TEST_F(ImageCacheTest, AWidthAtOrAboveThePhotosOwnIsThePhotoItselfAndKeepsNoFile) {
    // Counts the calls to the scaling function, since work that leaves no file behind would not
    // show in the folder. The real scaling still runs.
    int scaled = 0;
    ImageCache counting{dir / "counting", [&](const std::vector<std::uint8_t>& data, std::int64_t width) {
                            ++scaled;
                            return ImageCache::resize(data, width);
                        }};
    const auto photo = dir / "wide.jpg";
    writeJpeg(photo, 128, 16); // a width that is a step of its own
    const auto original = readBytes(photo);
    std::vector<std::string> widths{"128", "+0128", "129", "3000"};
    // A hundred widths from 3,072 up to 2^61, as a peer walking the range would ask.
    for (int i = 0; i < 100; ++i)
        widths.push_back(std::to_string(std::int64_t(std::llround(3072.0 * std::pow(std::pow(2.0, 61) / 3072.0, i / 99.0)))));
    // The largest 64-bit signed value: rounding it up to a step would overflow, yet it must give
    // the original like the others.
    widths.push_back("9223372036854775807");
    for (const auto& width : widths) {
        SCOPED_TRACE(width);
        EXPECT_EQ(imageData(counting, photo, width), original);
    }
    EXPECT_EQ(cached("counting"), 0u);
    EXPECT_EQ(scaled, 0);
    // Narrower: scaled and kept, once.
    const auto narrower = imageData(counting, photo, std::string("96"));
    EXPECT_EQ(ImageFile::info(narrower)->width, 96);
    EXPECT_EQ(cached("counting"), 1u);
    EXPECT_EQ(scaled, 1);

    // The same name, now a wider photo: 300 is a step of 384, narrower than it.
    writeJpeg(dir / "wider.jpg", 512, 16);
    std::filesystem::rename(dir / "wider.jpg", photo);
    const auto again = imageData(counting, photo, std::string("300"));
    // 300 rounds up to 384, which is below the new width of 512, so this one is scaled. The
    // request for 512 equals the photo's own width and adds nothing, which leaves the 384 copy as
    // the single file.
    EXPECT_EQ(ImageFile::info(again)->width, 384);
    EXPECT_EQ(imageData(counting, photo, std::string("512")), readBytes(photo));
    EXPECT_EQ(cached("counting"), 1u) << "the replaced photo's copy at 96 went";
}

// A jump's photos made again (new colour settings, a re-typed clip) keep their names: a copy belongs to the
// photo it was made from, whether the new photo was renamed over the old one or written into it, and the old
// photo's copies go when the new one is first scaled.
TEST_F(ImageCacheTest, APhotoReplacedUnderItsNameIsNeverServedFromTheOldOnesCopies) {
    struct Case {
        const char* name;
        // Whether the new photo keeps the old one's inode, which is checked after the replacement.
        bool inPlace;
        std::function<void(const std::filesystem::path& photo)> replace;
    } cases[] = {
        {"renamed over", false,
         [](const std::filesystem::path& photo) {
             // Written beside the photo, so the rename stays within one file system and swaps in a
             // file with an inode of its own.
             const auto made = photo.parent_path() / "made.jpg";
             writeJpeg(made, 2000, 1000, {0, 0, 255, 255});
             std::filesystem::rename(made, photo);
         }},
        {"written in place", true, [](const std::filesystem::path& photo) { writeJpeg(photo, 2000, 1000, {0, 0, 255, 255}); }},
    };
    // Red or blue, judged by the middle of the picture.
    auto colour = [](const std::vector<std::uint8_t>& bytes) {
        const auto image = ImageFile::decode(bytes);
        if (!image)
            return std::string("none");
        const auto p = image->pixel(image->width() / 2, image->height() / 2);
        // JPEG is lossy, so the channels are tested against thresholds and not for exactly 255 or
        // 0.
        return p[0] > 200 && p[2] < 50 ? std::string("red") : p[2] > 200 && p[0] < 50 ? std::string("blue") : std::string("other");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and photo, so the file counts of one do not reach the
        // other.
        const std::string folder = c.inPlace ? "replaced-in-place" : "replaced-by-rename";
        ImageCache replacing{dir / folder};
        const auto photo = dir / (folder + ".jpg");
        writeJpeg(photo, 1000, 500, {255, 0, 0, 255});
        const auto oldIdentity = fileIdentity(photo);
        const auto old700 = imageData(replacing, photo, std::string("700"));
        // 700 rounds up to 768, and the 1000 by 500 photo keeps its proportions: 768 * 500 / 1000
        // = 384.
        ASSERT_EQ(ImageFile::info(old700)->width, 768);
        EXPECT_EQ(ImageFile::info(old700)->height, 384);
        EXPECT_EQ(colour(old700), "red");
        EXPECT_EQ(colour(imageData(replacing, photo, std::string("300"))), "red");
        EXPECT_EQ(cached(folder), 2u);

        c.replace(photo);
        // If the replacement left the identity unchanged, the checks below would say nothing about
        // replaced photos, so the test stops here.
        ASSERT_NE(fileIdentity(photo), oldIdentity);
        // Writing in place keeps the inode while the identity still changes, so an identity made
        // of the inode alone would miss that case.
        EXPECT_EQ(fileIdentity(photo)->inode == oldIdentity->inode, c.inPlace);
        const auto new700 = imageData(replacing, photo, std::string("700"));
        EXPECT_TRUE(new700 != old700) << "the old photo's copy, byte for byte";
        EXPECT_EQ(ImageFile::info(new700)->width, 768);
        EXPECT_EQ(colour(new700), "blue");
        EXPECT_EQ(cached(folder), 1u) << "the old photo's copies at 768 and 384 are gone";
        const auto new300 = imageData(replacing, photo, std::string("300"));
        EXPECT_EQ(ImageFile::info(new300)->width, 384);
        EXPECT_EQ(colour(new300), "blue");
        // Scaling to 384 must delete only copies of the old photo. The new photo's copy at 768 has
        // to survive it, which brings the count to two.
        EXPECT_EQ(imageData(replacing, photo, std::string("700")), new700) << "the new copy is kept and read again";
        EXPECT_EQ(cached(folder), 2u);
    }
}

// The folder is bounded in bytes as well as in files: past the bound, the oldest files go until four fifths of
// it are left; under it, nothing goes.
TEST_F(ImageCacheTest, PurgeKeepsTheFolderWithinItsBytes) {
    constexpr std::uint64_t bound = 100'000;
    // Four fillers take 80,000 bytes, and the small copy added to them stays under 100,000, so
    // nothing goes. Eight take 160,000, so files are deleted until at most 80,000 bytes remain.
    // Four fillers plus the copy would still be just above that, so three are left.
    struct Case {
        const char* name;
        int fillers;             // of 20,000 bytes each, the oldest files
        int left;                // of them after the write
    } cases[] = {
        {"under the bound", 4, 4},
        {"past the bound", 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string("bounded-") + std::to_string(c.fillers);
        std::filesystem::create_directories(dir / folder);
        for (int i = 0; i < c.fillers; ++i)
            writeFile(dir / folder / ('f' + std::to_string(i)), std::string(20'000, 'x'));
        // No scaling function is given here, so the cache uses its own; the last argument is the
        // bound in bytes.
        ImageCache bounded{dir / folder, {}, bound};
        imageData(bounded, source, std::string("48"));
        EXPECT_TRUE(std::filesystem::exists(copyOf(bounded, 48)));
        EXPECT_EQ(cached(folder), std::size_t(c.left) + 1);
        // Past the bound the limit is four fifths of it, 80,000 bytes; otherwise it is the bound
        // itself.
        EXPECT_LE(cachedBytes(folder), c.fillers * 20'000 > int(bound) ? bound - bound / 5 : bound);
        // The oldest went first.
        for (int i = 0; i < c.fillers; ++i)
            EXPECT_EQ(std::filesystem::exists(dir / folder / ('f' + std::to_string(i))), i >= c.fillers - c.left) << i;
    }
}

TEST_F(ImageCacheTest, DamagedCacheFileIsRebuiltFromTheSource) {
    const auto scaled = imageData(source, std::string("48"));
    const auto file = copyOf(cache, 48);
    // Cuts the copy to half its length. The photo is untouched, so the file name still matches and
    // only the content can reveal the damage.
    writeFile(file, std::string(scaled.begin(), scaled.begin() + long(scaled.size() / 2)));
    EXPECT_EQ(imageData(source, std::string("48")), scaled);
    // The repaired copy must also be back on disk, not just in the answer.
    EXPECT_EQ(readBytes(file), scaled);
}

// Every distinct width would cost a decode, a scale and an encode of the photo and a cache file of its own:
// widths are rounded up to a few steps, so a peer asking for each width in turn makes only a handful.
TEST_F(ImageCacheTest, DistinctWidthsShareAFewSteps) {
    // 33 to 48 give 48 and 49 to 64 give 64, so 32 different requests leave two files.
    for (int width = 33; width <= 64; ++width) {
        SCOPED_TRACE(width);
        const auto scaled = imageData(source, std::to_string(width));
        EXPECT_EQ(ImageFile::info(scaled)->width, width <= 48 ? 48 : 64);
    }
    EXPECT_EQ(cached(), 2u);
    struct Case {
        std::int64_t asked;
        std::int64_t step;
    };
    // The steps are powers of two and the values halfway between them, starting at 8: 129 passes
    // 128 and goes to 192, and 640 passes 512 and goes to 768. Zero and negative widths come back
    // unchanged and are not lifted to 8, so they can still be refused as unusable.
    for (const auto& c : std::vector<Case>{{1, 8}, {8, 8}, {9, 12}, {13, 16}, {100, 128}, {129, 192}, {640, 768},
                                           {1920, 2048}, {4000, 4096}, {0, 0}, {-5, -5}}) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(ImageCache::widthStep(c.asked), c.step);
    }
}

TEST_F(ImageCacheTest, NotAnImageAndUnusableWidths) {
    writeFile(dir / "text.jpg", "not an image");
    try {
        imageData(dir / "text.jpg", std::string("10"));
        // Reached only when nothing was thrown; without it a text file accepted as a picture would
        // pass the test.
        FAIL();
    } catch (const ImageCache::Fail& f) {
        EXPECT_EQ(f.failCase(), ImageCache::Fail::Case::dataIsNotImage);
    }
    // Zero parses as a number, so it is refused with an error, unlike text such as "wide", which
    // is ignored.
    EXPECT_THROW(imageData(source, std::string("0")), ImageCache::Fail);
    EXPECT_THROW(imageData(dir / "missing.jpg", std::string("10")), std::system_error);
    EXPECT_EQ(cached(), 0u);
    // Too large for 64 bits, whose signed maximum is about 9.2 * 10^18. The result is no value,
    // not a clipped one. Trailing letters likewise reject the whole text instead of yielding 12.
    EXPECT_FALSE(ImageCache::parseWidth("99999999999999999999"));
    EXPECT_FALSE(ImageCache::parseWidth("12px"));
}

// A scaled copy that cannot be kept (here the cache folder's name is taken by a file) is not answered from
// memory: the source is sent as it is.
TEST_F(ImageCacheTest, AScaledCopyThatCannotBeKeptGivesTheSourceUnscaled) {
    writeFile(dir / "blocked", "a file, not a folder");
    // Constructing the cache must not throw although its folder cannot be created; the trouble
    // shows only when a copy is to be kept.
    ImageCache blocked{dir / "blocked"};
    std::error_code error;
    auto opened = openRegularFile(source, error);
    ASSERT_TRUE(opened);
    LogCapture log;
    const auto file = blocked.imageFile(source, std::move(*opened), std::string("48"));
    // The size of the source shows that the original was sent and not the 48-pixel version.
    EXPECT_EQ(file.size, std::filesystem::file_size(source));
    EXPECT_EQ(log.count("Serving photo.jpg unscaled: its scaled copy could not be kept"), 1u);
}

TEST_F(ImageCacheTest, PurgeDeletesTheHundredOldestAtFiveHundred) {
    // 498 files and the first copy make 499, one short of the limit, so nothing is deleted yet.
    // The second copy makes 500, and removing the hundred oldest leaves 400. The copy just made is
    // the newest and must survive, while f0, written first, must go.
    for (int i = 0; i < 498; ++i)
        writeFile(dir / "cache" / ('f' + std::to_string(i)), "x");
    imageData(source, std::string("12"));
    EXPECT_EQ(cached(), 499u);
    imageData(source, std::string("24"));
    EXPECT_EQ(cached(), 400u);
    EXPECT_TRUE(std::filesystem::exists(copyOf(cache, 24)));
    EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "f0"));
}

} // namespace
} // namespace vlm::test
