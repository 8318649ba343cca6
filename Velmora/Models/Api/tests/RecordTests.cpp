/*
 * Builds upload records, stores or encodes them, reads them back, and checks which inputs are
 * refused. The first tests are plain calls on text forms, JSON shapes and address rules. The
 * progress-file tests share a fixture that writes a source file, makes a matching record in
 * memory, spoils one thing, saves it and loads it again through UploadProgress::from(). They judge
 * a load by three results together: whether a record came back, what was logged, and whether the
 * progress file is still on disk. Time comes from a test clock, so ages are exact to the second.
 */
#include "Velmora/Models/Api/DirectUpload.h"
#include "Velmora/Models/Api/MultipartRecords.h"
#include "Velmora/Models/Api/UploadProgress.h"
#include "VLMAPI/APIRequest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace vlm {
namespace {

using test::LogCapture;
using test::TempDir;

// The stored form and the MIME text are two separate vocabularies: "imageJpeg" is what gets
// stored, "image/jpeg" is what mimeTypeText() gives, and only the first decodes back to the type.
TEST(MimeType, StoredFormsRoundTripAndNothingElseDecodes) {
    struct Case { MimeType type; const char* stored; const char* mime; };
    for (const auto& c : {Case{MimeType::imageJpeg, "imageJpeg", "image/jpeg"}, Case{MimeType::imageAvif, "imageAvif", "image/avif"},
                          Case{MimeType::videoMp4, "videoMp4", "video/mp4"}, Case{MimeType::zip, "zip", "application/zip"}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(mimeTypeStoredForm(c.type), c.stored);
        EXPECT_EQ(mimeTypeFromStoredForm(c.stored), c.type);
        EXPECT_EQ(mimeTypeText(c.type), c.mime);
    }
    EXPECT_EQ(mimeTypeFromStoredForm("image/jpeg"), std::nullopt);
    // Decoding is case-sensitive, so one capital letter is enough to give nullopt.
    EXPECT_EQ(mimeTypeFromStoredForm("ImageJpeg"), std::nullopt);
}

TEST(MultipartRecords, ServiceTextsAreExact) {
    EXPECT_EQ(serviceText(MultipartService::r2), "r2");
    EXPECT_EQ(serviceText(MultipartService::amazon), "amazon");
    // Capitalised spellings are refused rather than folded, so the lower-case text is the only
    // form of these services that reads back.
    EXPECT_EQ(serviceFromText("R2"), std::nullopt);
    EXPECT_EQ(serviceFromText("Amazon"), std::nullopt);
    EXPECT_EQ(serviceFromText("r2"), MultipartService::r2);
}

TEST(MultipartRecords, WireFormsUseSnakeCaseAndExactIntegers) {
    // 5'000'000'000 does not fit in 32 bits (the unsigned limit is 4'294'967'295), so a size
    // narrowed on its way to the JSON would show up here.
    MultipartInitiateRequest init{"clip.mp4", "video/mp4", MultipartService::r2, 5'000'000'000ull, 8'388'608, "abc="};
    // Compared as text, not as JSON, so key order, the unescaped slash in the content type and
    // integers without a fraction or exponent are part of the check. The keys stand in
    // alphabetical order.
    EXPECT_EQ(APIRequest::encodeBody(init.toJson(APIRequest::defaultEncoder())).toStdString(),
              R"({"byte_size":5000000000,"checksum":"abc=","content_type":"video/mp4","filename":"clip.mp4","part_size":8388608,"service":"r2"})");
    MultipartCompleteRequest done;
    done.key = "k";
    done.parts = {{1, "\"e1\""}};
    done.filename = "clip.mp4";
    done.contentType = "video/mp4";
    done.byteSize = 1;
    done.checksum = "c";
    auto json = done.toJson(APIRequest::defaultEncoder());
    EXPECT_EQ(json["parts"][0]["part_number"], 1);
    // The quotes belong to the ETag value and must reach the completion request unchanged.
    EXPECT_EQ(json["parts"][0]["etag"], "\"e1\"");
    EXPECT_EQ(json["content_type"], "video/mp4");

    MultipartInitiateResponse::PartURL part{3, "https://s/x"};
    // The same record has two spellings: the plain coding keeps camelCase keys, while the web
    // coding writes snake_case. A reader must use the coding the writer used, as the round trip
    // below does.
    EXPECT_EQ(part.toJson(JsonCoding::plain()), (nlohmann::json{{"partNumber", 3}, {"url", "https://s/x"}}));
    EXPECT_EQ(part.toJson(JsonCoding::webRequest()), (nlohmann::json{{"part_number", 3}, {"url", "https://s/x"}}));
    EXPECT_EQ(MultipartInitiateResponse::PartURL::fromJson(part.toJson(JsonCoding::plain()), JsonCoding::plain()), part);
    // The first answer lacks the list of part addresses, the second has a part without its url.
    // Both must fail while decoding, before an upload could start from them.
    EXPECT_THROW(MultipartInitiateResponse::fromJson(nlohmann::json{{"upload_id", "u"}, {"key", "k"}}, JsonCoding::webResponse()),
                 DecodingError);
    EXPECT_THROW(MultipartInitiateResponse::fromJson(
                     nlohmann::json{{"upload_id", "u"}, {"key", "k"}, {"part_urls", {{{"part_number", 1}}}}},
                     JsonCoding::webResponse()),
                 DecodingError);
}

// Each half of the answer is left out in turn, then both are given, which shows that the two
// failures come from the missing half and not from the shape of the test data.
TEST(DirectUploadRecords, AnswerWithoutSignedIdOrTargetDoesNotDecode) {
    auto coding = JsonCoding::webResponse();
    EXPECT_THROW(UploadResponse::fromJson(nlohmann::json{{"signed_id", "s"}}, coding), DecodingError);
    EXPECT_THROW(UploadResponse::fromJson(nlohmann::json{{"direct_upload", {{"url", "https://a/b"}, {"headers", nlohmann::json::object()}}}}, coding),
                 DecodingError);
    auto ok = UploadResponse::fromJson(
        nlohmann::json{{"signed_id", "s"}, {"direct_upload", {{"url", "https://a/b"}, {"headers", {{"X", "1"}}}}}}, coding);
    EXPECT_EQ(ok.signedId, "s");
    ASSERT_EQ(ok.directUpload.headers.size(), 1u);
}

// Plain http passes for the loopback host and fails for another host; https passes for a remote
// one. Text without a scheme is refused as well.
TEST(DirectUploadRecords, OnlyHttpsOrLoopbackAddressesAreAccepted) {
    EXPECT_TRUE(isAcceptableUploadURL(QUrl("https://bucket.example/x?sig=1")));
    EXPECT_TRUE(isAcceptableUploadURL(QUrl("http://127.0.0.1:9/x")));
    EXPECT_FALSE(isAcceptableUploadURL(QUrl("http://bucket.example/x")));
    EXPECT_FALSE(isAcceptableUploadURL(QUrl("ftp://bucket.example/x")));
    EXPECT_FALSE(isAcceptableUploadURL(QUrl("not a url")));
}

// The clock is declared before the override that takes it, because members are initialised in
// order of declaration. Log lines gather in one capture per test, so a test that loads repeatedly
// has to clear it between loads.
class UploadProgressTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    TempDir dir;
    LogCapture log;

    // Record timestamps are seconds since the start of 2001, while the clock counts from 1970;
    // 978'307'200 is the distance, 11'323 days of 86'400 seconds.
    double now2001() const {
        return std::chrono::duration<double>(clock->now().time_since_epoch()).count() - 978'307'200.0;
    }

    // Each call writes clip.mp4 afresh, which can change its modification date. A record must
    // therefore be made after the last call, or it no longer matches the file.
    std::filesystem::path source(std::uint64_t size = 20'971'520) {
        auto p = dir / "clip.mp4";
        std::ofstream(p, std::ios::binary) << std::string(size, 'v');
        return p;
    }

    // Gives a record that passes validation but is not saved. It reads the date of src, so the
    // file has to exist by then, and size must be the real file size. The default 20'971'520 bytes
    // in parts of 8'388'608 make 2.5 parts, hence three addresses numbered 1 to 3.
    UploadProgress record(const std::filesystem::path& src, std::uint64_t size = 20'971'520) {
        UploadProgress r;
        r.uploadId = "upload-1";
        r.key = "uploads/1/clip.mp4";
        r.filename = src.filename().string();
        r.fileSize = size;
        r.modificationDate = *UploadProgress::modificationDateOf(src);
        r.partSize = 8'388'608;
        r.checksum = "c";
        for (std::int64_t n = 1; n <= std::int64_t(partCount(size, r.partSize)); ++n)
            r.partUrls.push_back({n, "https://s/" + std::to_string(n)});
        r.totalParts = std::int64_t(r.partUrls.size());
        r.timestamp = now2001();
        r.sourcePath = src;
        return r;
    }
};

TEST_F(UploadProgressTest, SavedRecordReadsBackEqualWithOwnerOnlyMode) {
    auto src = source();
    auto r = record(src);
    // Given out of order on purpose: completedPartNumbers() returns a sorted set, so the order in
    // which parts finished does not matter to it.
    r.completedParts = {{2, "\"b\""}, {1, "\"a\""}};
    // The long fraction makes the exact comparison of timestamps below fail if saving rounds the
    // number.
    r.timestamp = now2001() + 0.123456789;
    r.save();
    struct stat st {};
    ASSERT_EQ(::stat(UploadProgress::progressFilePath(src).c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries, leaving the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = UploadProgress::from(src);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), r.toJson());
    // The two times are also compared as numbers, since rounding done inside toJson() would be
    // equal on both sides of the JSON comparison.
    EXPECT_EQ(back->modificationDate, r.modificationDate);
    EXPECT_EQ(back->timestamp, r.timestamp);
    EXPECT_EQ(back->completedPartNumbers(), (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(log.count("Loaded existing upload progress: 2/3 parts completed"), 1u);
    EXPECT_EQ(UploadProgress::progressFilePath(src).filename(), "clip.mp4.upload.json");
}

// Each case changes one thing in a valid record and names the exact log lines it must cause. The
// age limit is inclusive: 21'600 seconds (6 hours) is still accepted and 21'601 is stale. A
// timestamp an hour ahead is accepted too. A quarter of a second is already a different
// modification date, so dates are not compared in whole seconds.
TEST_F(UploadProgressTest, RecordsThatMustNotBeUsedAreDeleted) {
    struct Case {
        const char* name;
        std::function<void(UploadProgress&, const std::filesystem::path&)> change;
        std::vector<std::string> lines;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"fresh", [](UploadProgress&, const std::filesystem::path&) {}, {"Loaded existing upload progress: 0/3 parts completed"}, true},
        {"version 1", [](UploadProgress& r, const std::filesystem::path&) { r.version = 1; },
         {"Upload progress version 1 doesn't match current 2, discarding"}, false},
        {"exactly 6 hours old", [this](UploadProgress& r, const std::filesystem::path&) { r.timestamp = now2001() - 21'600; },
         {"Loaded existing upload progress: 0/3 parts completed"}, true},
        {"stale", [this](UploadProgress& r, const std::filesystem::path&) { r.timestamp = now2001() - 21'601; },
         {"Upload progress is stale (>6 hours old), discarding"}, false},
        {"future", [this](UploadProgress& r, const std::filesystem::path&) { r.timestamp = now2001() + 3600; },
         {"Loaded existing upload progress: 0/3 parts completed"}, true},
        {"modification date moved", [](UploadProgress& r, const std::filesystem::path&) { r.modificationDate += 0.25; },
         {"Validation failed: modification date mismatch", "Upload progress validation failed, discarding"}, false},
        {"distant past", [](UploadProgress& r, const std::filesystem::path&) { r.modificationDate = UploadProgress::kDistantPast; },
         {"Validation failed: modification date mismatch", "Upload progress validation failed, discarding"}, false},
        {"another file's record", [this](UploadProgress& r, const std::filesystem::path&) {
             // The other file has the same size as the source, so size cannot tell the two apart
             // and the path has to.
             auto other = dir / "other.mp4";
             std::ofstream(other, std::ios::binary) << std::string(20'971'520, 'v');
             r.sourcePath = other;
         },
         {"Validation failed: source path mismatch", "Upload progress validation failed, discarding"}, false},
        {"part listed twice", [](UploadProgress& r, const std::filesystem::path&) { r.partUrls[2].partNumber = 1; },
         {"Failed to load upload progress: part number 1 listed twice"}, false},
        {"upload id '..'", [](UploadProgress& r, const std::filesystem::path&) { r.uploadId = ".."; },
         {"Failed to load upload progress: upload id is not a path segment"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Source and record are made anew per case, so that a change made by one case cannot leak
        // into the next.
        auto src = source();
        auto r = record(src);
        c.change(r, src);
        r.save();
        // A record made for another file, copied beside this one.
        if (r.sourcePath != src)
            std::filesystem::rename(UploadProgress::progressFilePath(r.sourcePath), UploadProgress::progressFilePath(src));
        // Cleared just before the load, so the counts below cover from() alone.
        log.clear();
        auto loaded = UploadProgress::from(src);
        EXPECT_EQ(loaded.has_value(), c.accepted);
        auto errors = log.texts();
        for (const auto& line : c.lines)
            EXPECT_EQ(std::count(errors.begin(), errors.end(), line), 1) << line;
        // A refused record must also be gone from disk, otherwise it would be read and refused
        // again on the next start.
        EXPECT_EQ(std::filesystem::exists(UploadProgress::progressFilePath(src)), c.accepted);
        // Accepted cases leave their file behind; for the refused ones this removes nothing and
        // does no harm.
        std::filesystem::remove(UploadProgress::progressFilePath(src));
    }
}

TEST_F(UploadProgressTest, FileSizeChangeDiscardsTheRecord) {
    auto src = source();
    auto r = record(src);
    r.save();
    // Appending one byte changes the size to 20'971'521 while the part count stays at three. The
    // size message is the one expected, although the write may move the modification date too.
    std::ofstream(src, std::ios::binary | std::ios::app) << "x";
    EXPECT_FALSE(UploadProgress::from(src));
    EXPECT_EQ(log.count("Validation failed: file size mismatch"), 1u);
    EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(src)));
}

TEST_F(UploadProgressTest, DamagedFilesAreLoggedAndDeletedAbsentFileIsSilent) {
    auto src = source();
    EXPECT_FALSE(UploadProgress::from(src));
    EXPECT_TRUE(log.texts().empty());
    // Three kinds of damage: an empty file, JSON cut off after a key, and the first 40 characters
    // of a real record.
    for (std::string text : {std::string(), std::string("{\"version\":2,\"uploadId\":"), record(src).toJson().dump().substr(0, 40)}) {
        std::ofstream(UploadProgress::progressFilePath(src)) << text;
        log.clear();
        EXPECT_FALSE(UploadProgress::from(src));
        ASSERT_EQ(log.texts().size(), 1u);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the parser's own wording open.
        EXPECT_EQ(log.texts()[0].rfind("Failed to load upload progress: ", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(src)));
    }
    auto j = record(src).toJson();
    // Two changes at once, but the last block shows that an unknown key alone is accepted, so the
    // refusal comes from the missing timestamp.
    j.erase("timestamp");
    j["extra"] = 1;
    std::ofstream(UploadProgress::progressFilePath(src)) << j.dump();
    EXPECT_FALSE(UploadProgress::from(src));
    auto k = record(src).toJson();
    // A relative source path is refused, though the rest of the record is valid.
    k["sourcePath"] = "relative/clip.mp4";
    std::ofstream(UploadProgress::progressFilePath(src)) << k.dump();
    EXPECT_FALSE(UploadProgress::from(src));
    auto m = record(src).toJson();
    m["extra"] = {1, 2};
    std::ofstream(UploadProgress::progressFilePath(src)) << m.dump();
    EXPECT_TRUE(UploadProgress::from(src));
}

TEST_F(UploadProgressTest, DeleteLogsEvenWhenTheFileIsGone) {
    auto src = source();
    auto r = record(src);
    // The record was never saved, so there is no file to delete; the call must not throw and still
    // logs.
    r.remove();
    EXPECT_EQ(log.count("Deleted upload progress file"), 1u);
}

// partCount() rounds up: 20'971'520 bytes give 3 parts, 16'777'216 are exactly two full ones, and
// 0 bytes need none. partListProblem() gives something only when the list is wrong, so
// EXPECT_FALSE means a good list. Order is free, as 2 before 1 passes.
TEST(PartList, MustBeOneToCountEachOnce) {
    using P = MultipartInitiateResponse::PartURL;
    const std::uint64_t mib8 = 8'388'608;
    EXPECT_EQ(partCount(20'971'520, mib8), 3u);
    EXPECT_EQ(partCount(16'777'216, mib8), 2u);
    EXPECT_EQ(partCount(0, mib8), 0u);
    EXPECT_FALSE(partListProblem({P{2, "b"}, P{1, "a"}}, 16'777'216, mib8));
    EXPECT_TRUE(partListProblem({P{1, "a"}}, 16'777'216, mib8));
    EXPECT_TRUE(partListProblem({P{1, "a"}, P{1, "b"}}, 16'777'216, mib8));
    EXPECT_TRUE(partListProblem({P{0, "a"}, P{1, "b"}}, 16'777'216, mib8));
    // The count is right here, but 3 lies outside 1 to 2 and part 2 has no address.
    EXPECT_TRUE(partListProblem({P{1, "a"}, P{3, "b"}}, 16'777'216, mib8));
    EXPECT_FALSE(partListProblem({}, 0, mib8));
}

} // namespace
} // namespace vlm
