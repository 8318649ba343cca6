// Photo file names and the records read back from a photos folder.
#include "ImageProcessing/ImageWithUnderlay.h"
#include "Platform/Imaging/ImageFile.h"
#include "RenderTypes/ModelJSON.h"
#include "VLMHelpers/StillImage.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Photos/PhotoExtractionRequest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <unordered_set>

namespace vlm {
namespace {

// Every request shares one fixed clip ID, so two calls with the same arguments give equal
// requests. The three flags are positional and easy to mix up: featured, then centred, then merch.
PhotoExtractionRequest request(std::int64_t index, ClipType type, double seconds, float fq, StillsCameraType camera,
                               bool featured = false, bool centered = false, bool merch = false) {
    PhotoExtractionRequest r;
    r.clipID = QUuid::fromString(QStringLiteral("6f1c2b9e-52a4-4c1e-9a57-0e1d1f2a3b4c"));
    r.clipIndex = index;
    r.clipType = type;
    r.requestedSeconds = seconds;
    r.faceQuality = fq;
    r.cameraType = camera;
    r.featured = featured;
    r.centered = centered;
    r.merchStore = merch;
    return r;
}

TEST(PhotoFilename, NamesCarryEveryField) {
    // Adding 0.1 eight times in binary floating point gives 0.7999999999999999, not 0.8. Ten times
    // that is just under 8, so the row that uses it must read 000007; rounding would give 000008.
    double eightTenths = 0;
    for (int i = 0; i < 8; ++i)
        eightTenths += 0.1;
    struct Case {
        const char* name;
        PhotoExtractionRequest request;
        const char* expected;
    };
    const auto v = StillsCameraType::videographer;
    const auto s = StillsCameraType::handcam;
    const auto m = StillsCameraType::manual;
    // A name is index, type, tenths of a second padded to six digits, face quality in percent,
    // camera letter and, if a flag is set, a last field in the fixed order #, c, m. 7.25 s is 72.5
    // tenths and gives 000072. Six digits is a minimum width: 123456.7 s gives the seven digits
    // 1234567. Negative and NaN times both give 000000.
    const Case cases[] = {
        {"featured and centred", request(5, ClipType::freefall, 12.3, 0.87f, v, true, true), "5_Freefall_000123_87_v_#c"},
        {"only centred", request(3, ClipType::canopy, 7.25, 0.5f, s, false, true), "3_Canopy_000072_50_s_c"},
        {"no flags", request(0, ClipType::qrCode, 0, 0, v), "0_QR_000000_0_v"},
        {"merch only", request(1, ClipType::freefall, 1, 0.3f, v, false, false, true), "1_Freefall_000010_30_v_m"},
        {"all flags", request(9, ClipType::regular, 2, 0.25f, m, true, true, true), "9_Footage_000020_25_m_#cm"},
        {"featured and merch", request(9, ClipType::landing, 2, 0.25f, m, true, false, true), "9_Landing_000020_25_m_#m"},
        {"a twentieth", request(0, ClipType::regular, 0.05, 0, v), "0_Footage_000000_0_v"},
        {"negative", request(0, ClipType::regular, -3, 0, v), "0_Footage_000000_0_v"},
        {"not a number", request(0, ClipType::regular, std::nan(""), 0, v), "0_Footage_000000_0_v"},
        {"more than six digits", request(0, ClipType::regular, 123456.7, 0, v), "0_Footage_1234567_0_v"},
        {"truncated toward zero", request(0, ClipType::regular, eightTenths, 0, v), "0_Footage_000007_0_v"},
        {"intro clip", request(12, ClipType::introClip, 1, 1, v), "12_You should never see this!_000010_100_v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.photoFilename(), c.expected);
    }
}

// The table covers the names that parse, the ones refused, and whether each outcome is logged.
TEST(PhotoFilename, ParsingTable) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<PhotoFilenameInfo> expected;
        // Null means the row must log nothing at error level; otherwise this is the full message,
        // expected once.
        const char* logged;
    };
    // The parameters follow the order of the name's fields, while the record is initialised with
    // the camera first.
    const auto info = [](std::int64_t index, ClipType type, double seconds, float fq, StillsCameraType camera,
                         bool featured, bool centered, bool merch) {
        return PhotoFilenameInfo{camera, index, type, seconds, fq, featured, centered, merch};
    };
    const auto v = StillsCameraType::videographer;
    // Parsing is looser than writing: the camera letter may be upper case, the flags come in any
    // order, and a seventh field is ignored. A dot is logged but the name still parses, whereas an
    // unknown camera is both logged and refused. Too few fields, a bad index or an unknown type
    // are refused silently. Where two types share a short name, introClip is the one read back.
    const Case cases[] = {
        {"flags", "5_Freefall_000123_87_v_#c", info(5, ClipType::freefall, 12.3, 0.87f, v, true, true, false), nullptr},
        {"upper-case camera", "5_Freefall_000123_87_V_#", info(5, ClipType::freefall, 12.3, 0.87f, v, true, false, false), nullptr},
        {"unknown camera", "5_Freefall_000123_87_x", std::nullopt, "Unable to get camera type from 5_Freefall_000123_87_x"},
        {"four fields", "5_Freefall_000123_87", std::nullopt, nullptr},
        {"index not a number", "abc_Freefall_000123_87_v", std::nullopt, nullptr},
        {"unknown short name", "5_Jumping_000123_87_v", std::nullopt, nullptr},
        {"with extension", "5_Freefall_000123_87_v.jpg", info(5, ClipType::freefall, 12.3, 0.87f, v, false, false, false),
         "PhotoFilenameInfo should not have dot. 5_Freefall_000123_87_v.jpg"},
        {"flags in any order", "5_Freefall_000123_87_v_mc#", info(5, ClipType::freefall, 12.3, 0.87f, v, true, true, true), nullptr},
        {"seventh field ignored", "5_Freefall_000123_87_s_c_zz", info(5, ClipType::freefall, 12.3, 0.87f, StillsCameraType::handcam, false, true, false), nullptr},
        {"signed index", "-2_Canopy_000010_5_m", info(-2, ClipType::canopy, 1.0, 0.05f, StillsCameraType::manual, false, false, false), nullptr},
        {"short name of both prerendered types", "0_You should never see this!_000000_0_v", info(0, ClipType::introClip, 0, 0, v, false, false, false), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own capture, so that a message logged by one row cannot be counted in
        // the next.
        test::LogCapture log;
        EXPECT_EQ(PhotoFilenameInfo::parse(c.text), c.expected);
        if (c.logged)
            EXPECT_EQ(log.count(c.logged), 1u);
        else
            EXPECT_TRUE(log.texts(log::Error).empty());
    }
    // "Analysing..." has full stops, so an undetermined photo never reads back.
    test::LogCapture log;
    EXPECT_FALSE(PhotoFilenameInfo::parse(request(1, ClipType::undetermined, 1, 0, v).photoFilename()));
}

TEST(PhotoFilename, RoundTripKeepsTheTenthsAndPercents) {
    // 61.77 s is written as 617 tenths and 0.456 as 45 percent, so the name holds less than the
    // request. Reading it back gives 61.7 and 0.45, and the clip ID is not in the name at all.
    const auto r = request(4, ClipType::landingAndInterview, 61.77, 0.456f, StillsCameraType::handcam, true, false, true);
    const auto back = PhotoFilenameInfo::parse(r.photoFilename());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->clipIndex, 4);
    EXPECT_EQ(back->clipType, ClipType::landingAndInterview);
    EXPECT_DOUBLE_EQ(back->requestedSeconds, 61.7);
    EXPECT_FLOAT_EQ(back->faceQuality, 0.45f);
    EXPECT_TRUE(back->featured);
    EXPECT_FALSE(back->centered);
    EXPECT_TRUE(back->merchStore);
}

TEST(PhotoExtractionRequestJson, KeysAndStrictDecoding) {
    const auto r = request(2, ClipType::canopy, 3.5, 0.5f, StillsCameraType::handcam, true, false, false);
    const nlohmann::json j = r;
    // The keys come out alphabetically because nlohmann::json keeps objects in a sorted map. 3.5
    // and 0.5 are exact in binary, so the expected text does not depend on how a float is rounded.
    // The ID is written in upper case though it was given in lower case.
    EXPECT_EQ(j.dump(), R"({"cameraType":"handcam","centered":false,"clipID":"6F1C2B9E-52A4-4C1E-9A57-0E1D1F2A3B4C","clipIndex":2,"clipType":"canopy","faceQuality":0.5,"featured":true,"merchStore":false,"requestedSeconds":3.5})");
    EXPECT_EQ(j.get<PhotoExtractionRequest>(), r);
    // These are all nine keys of the dump above. A new field needs its key here too, or its
    // absence would go untested.
    for (const char* key : {"clipID", "clipType", "cameraType", "requestedSeconds", "faceQuality", "featured",
                            "centered", "merchStore", "clipIndex"}) {
        SCOPED_TRACE(key);
        // A fresh copy each time, so exactly one key is missing per pass.
        auto broken = j;
        broken.erase(key);
        EXPECT_THROW(broken.get<PhotoExtractionRequest>(), DecodeError);
    }
    auto wrongCase = j;
    wrongCase["cameraType"] = "tripod";
    EXPECT_THROW(wrongCase.get<PhotoExtractionRequest>(), DecodeError);
    // A string in place of a boolean must be refused, not converted.
    auto wrongType = j;
    wrongType["featured"] = "yes";
    EXPECT_THROW(wrongType.get<PhotoExtractionRequest>(), DecodeError);
}

// GoogleTest builds a new fixture object for each test, so each test has a folder of its own and
// file names may repeat between tests.
class PhotoFolder : public ::testing::Test {
protected:
    test::TempDir dir;
    // Without metadata the photo is written with none, which the underlay and metadata tests rely
    // on for their empty cases.
    void writeJpeg(const std::filesystem::path& path, int w = 40, int h = 30,
                   const std::optional<PhotoMetadata>& metadata = std::nullopt) {
        writePhoto(Image::filled(w, h, {10, 120, 200, 255}), path, PhotoFormat::jpeg, PhotoQuality::high, metadata);
    }
};

TEST_F(PhotoFolder, PhotoFilesKeepOnlyLowerCaseJpgAndAvifFiles) {
    // Only the avif file of these five may be listed: the others have an upper-case or longer
    // extension, a leading dot or another type.
    for (const char* name : {"x.JPG", "y.jpeg", "5_Freefall_000123_87_v.avif", ".hidden.jpg", "notes.txt"})
        std::ofstream(dir / name) << "x";
    // A directory is left out even when its name ends in .jpg.
    std::filesystem::create_directory(dir / "z.jpg");
    // The link is judged by its own name, so link.jpg is listed although its target x.JPG is not.
    std::filesystem::create_symlink(dir / "x.JPG", dir / "link.jpg");
    auto files = GeneratedPhoto::photoFiles(dir.path());
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{dir / "5_Freefall_000123_87_v.avif", dir / "link.jpg"}));
    EXPECT_TRUE(GeneratedPhoto::photoFiles(dir / "missing").empty());
}

// The uploader deletes the service's photos that a folder does not list: an unreadable folder must say so
// instead of reading as an empty one.
TEST_F(PhotoFolder, AFolderThatCannotBeListedIsToldFromAnEmptyOne) {
    std::filesystem::create_directory(dir / "empty");
    // Starting from an error proves that a successful listing clears the variable and does not
    // merely leave it alone.
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(GeneratedPhoto::photos(dir / "empty", true, error).empty());
    EXPECT_FALSE(error);
    EXPECT_TRUE(GeneratedPhoto::photos(dir / "missing", true, error).empty());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    writeJpeg(dir / "5_Freefall_000123_87_v.jpg");
    // The variable still holds the error of the missing folder here, so the check below tests the
    // clearing a second time.
    EXPECT_EQ(GeneratedPhoto::photos(dir.path(), true, error).size(), 1u);
    EXPECT_FALSE(error);
}

TEST_F(PhotoFolder, PhotosParseTheirNamesAndReadSizeAndBlurHashOnce) {
    // Four files with three outcomes: a real photo with a blur hash beside it, a jpeg whose name
    // does not parse and is dropped, and a well-named file that is not an image.
    writeJpeg(dir / "5_Freefall_000123_87_v_#c.jpg", 64, 48);
    writeJpeg(dir / "not a photo.jpg");
    std::ofstream(dir / "0_QR_000000_0_s.jpg") << "not an image";
    std::ofstream(adding(dir / "5_Freefall_000123_87_v_#c.jpg", "bh")) << "LKO2?U%2Tw=w]~RBVZRi};RPxuwH";
    auto photos = GeneratedPhoto::photos(dir.path(), false);
    std::sort(photos.begin(), photos.end());
    ASSERT_EQ(photos.size(), 2u);
    const auto& qr = photos[0];
    const auto& freefall = photos[1];
    EXPECT_EQ(qr.clipType(), ClipType::qrCode);
    EXPECT_EQ(qr.camera(), StillsCameraType::handcam);
    // A file that cannot be decoded stays in the list and reports a size of 1 x 1.
    EXPECT_EQ(qr.size(), (CGSize{1, 1}));
    EXPECT_FALSE(qr.blurHash());
    EXPECT_EQ(freefall.clipIndex(), 5);
    EXPECT_DOUBLE_EQ(freefall.requestedSeconds(), 12.3);
    EXPECT_TRUE(freefall.featured() && freefall.centered() && !freefall.merchStore());
    EXPECT_EQ(freefall.size(), (CGSize{64, 48}));
    EXPECT_EQ(freefall.blurHash(), "LKO2?U%2Tw=w]~RBVZRi};RPxuwH");
    EXPECT_EQ(freefall.photoName(), "5_Freefall_000123_87_v_#c");
    // Read once: the side file going does not change the answer, nor a blur hash appearing later.
    std::filesystem::remove(adding(dir / "5_Freefall_000123_87_v_#c.jpg", "bh"));
    // Both photos were asked for their hash above, so these answers must come from what the record
    // kept, whether it was a text or nothing.
    EXPECT_EQ(freefall.blurHash(), "LKO2?U%2Tw=w]~RBVZRi};RPxuwH");
    std::ofstream(adding(dir / "0_QR_000000_0_s.jpg", "bh")) << "late";
    EXPECT_FALSE(qr.blurHash());

    const auto again = GeneratedPhoto::photos(dir.path(), false);
    // The search uses operator==. The hash file is gone by now, so the two listings can only match
    // if equality does not depend on the blur hash.
    const auto same = std::find(again.begin(), again.end(), freefall);
    ASSERT_NE(same, again.end());
    // Each listing gives a photo a new id, so the id must stay out of both equality and std::hash:
    // equal photos have to hash alike.
    EXPECT_NE(same->id(), freefall.id());
    EXPECT_EQ(std::hash<GeneratedPhoto>()(*same), std::hash<GeneratedPhoto>()(freefall));
}

TEST_F(PhotoFolder, UnderlayInfoComesFromTheUnderlaysComment) {
    struct Case {
        const char* name;
        std::optional<PhotoMetadata> metadata;
        std::optional<CGPoint> origin;
    };
    // An origin needs both coordinates, each a whole number with an optional sign. One missing or
    // fractional value discards the origin, even if the other is good.
    const Case cases[] = {
        {"both", PhotoMetadata{{"UnderlayOriginX", "3200"}, {"UnderlayOriginY", "144"}}, CGPoint{3200, 144}},
        {"signed", PhotoMetadata{{"UnderlayOriginX", "-8"}, {"UnderlayOriginY", "+16"}}, CGPoint{-8, 16}},
        {"only x", PhotoMetadata{{"UnderlayOriginX", "3200"}}, std::nullopt},
        {"fraction", PhotoMetadata{{"UnderlayOriginX", "12.5"}, {"UnderlayOriginY", "1"}}, std::nullopt},
        {"no comment", std::nullopt, std::nullopt},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives 000010 to 000014, five distinct names that all parse, so the listing
        // at the end finds every photo.
        const auto photo = dir / ("1_Canopy_00001" + std::to_string(i++) + "_50_v.jpg");
        writeJpeg(photo);
        writeJpeg(underlayPath(photo), 16, 16, c.metadata);
        const auto info = GeneratedPhoto::loadUnderlayInfo(photo);
        EXPECT_EQ(info ? std::optional<CGPoint>(info->origin) : std::nullopt, c.origin);
        if (info) {
            EXPECT_EQ(info->path, underlayPath(photo));
        }
    }
    EXPECT_FALSE(GeneratedPhoto::loadUnderlayInfo(dir / "no_underlay.jpg"));
    const auto loaded = GeneratedPhoto::photos(dir.path(), true);
    // Only the rows "both" and "signed" have a usable origin, hence 2.
    EXPECT_EQ(std::count_if(loaded.begin(), loaded.end(), [](const GeneratedPhoto& p) { return p.underlayInfo().has_value(); }), 2);
}

TEST_F(PhotoFolder, MetadataPairsFollowTheCommentsRules) {
    const auto path = dir / "meta.jpg";
    writeJpeg(path);
    EXPECT_FALSE(photoMetadata(path));
    // Each call overwrites the same file, so every comment is read back without traces of the one
    // before.
    const auto withComment = [&](const std::string& comment) {
        ImageFile::write(Image::filled(8, 8, {0, 0, 0, 255}), path, ImageCodec::jpeg, 0.9, comment);
        return photoMetadata(path);
    };
    // Pairs are split at semicolons and then at the first equals sign, so b keeps x=y. The empty
    // piece, c without an equals sign, =d without a key and e= without a value are dropped. The
    // second a replaces the first.
    EXPECT_EQ(withComment("Velmora:a=1;;b=x=y;c;=d;e=;a=2"),
              (std::map<std::string, std::string>{{"a", "2"}, {"b", "x=y"}}));
    // With no usable pair left the result is no metadata, not an empty map; a foreign prefix below
    // gives the same.
    EXPECT_FALSE(withComment("Velmora:;;c"));
    EXPECT_FALSE(withComment("Other:a=1"));
}

} // namespace
} // namespace vlm
