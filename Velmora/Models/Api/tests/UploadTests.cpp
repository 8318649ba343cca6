/*
 * Runs direct and multipart uploads to their end and judges them by the request journal, the
 * stored object, the log and the progress file left on disk. The direct tests build their upload
 * themselves, while the multipart tests go through put() and failing(), both of which end in the
 * fixture's drive(). Faults are set on the store or server before the upload starts, or by a step
 * that drive() calls between rounds of events. A second put() on the same path then shows whether
 * an earlier attempt is resumed or begun again.
 */
#include "Velmora/Models/Api/tests/UploadFixture.h"

#include "Velmora/Models/Api/DirectUpload.h"
#include "Velmora/Models/Api/UploadChecksum.h"
#include "VLMAPI/APIError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vlm::test {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

class DirectUploadTest : public UploadTest {};

TEST_F(DirectUploadTest, JpegGoesUpWithTheAnsweredHeadersOnly) {
    auto path = dir / "photo.jpg";
    // The length 11 is given because the header holds zero bytes; without it the string would end
    // at the first one, after 4 bytes. The whole file is 11 + 5000 + 2 = 5013 bytes.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(5000, 'j') + "\xFF\xD9";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the upload reads them.
    std::ofstream(path, std::ios::binary) << jpeg;
    DirectUpload upload(path, MimeType::imageJpeg);
    auto id = drive(upload.upload());
    EXPECT_EQ(store.directObject(id), jpeg);
    auto asks = server.journal("POST", apiPath("direct_uploads"));
    ASSERT_EQ(asks.size(), 1u);
    // The whole body is compared, so a field added to the request fails the test just as a missing
    // one does.
    EXPECT_EQ(asks[0].json(), (nlohmann::json{{"blob",
                                              {{"filename", "photo.jpg"},
                                               {"content_type", "image/jpeg"},
                                               {"byte_size", jpeg.size()},
                                               {"checksum", ObjectStore::md5Base64(jpeg)}}}}));
    EXPECT_EQ(asks[0].header("Authorization"), "1234");
    auto puts = server.journal();
    auto put = std::find_if(puts.begin(), puts.end(), [](const WebRequest& r) { return r.method == "PUT"; });
    ASSERT_NE(put, puts.end());
    // The key belongs to the web service alone; the PUT carries the headers named in the answer
    // and must not pass the key on to the store.
    EXPECT_EQ(put->header("Authorization"), std::nullopt);
    EXPECT_EQ(put->header("Content-MD5"), ObjectStore::md5Base64(jpeg));
}

TEST_F(DirectUploadTest, EmptyFileAndAvifAreDescribedExactly) {
    auto empty = dir / "empty.avif";
    std::ofstream(empty, std::ios::binary).flush();
    DirectUpload upload(empty, MimeType::imageAvif);
    auto id = drive(upload.upload());
    EXPECT_EQ(store.directObject(id), std::string());
    auto body = server.journal("POST", apiPath("direct_uploads")).at(0).json();
    // A file with no bytes must still be described in full, with a size of 0 and a checksum, and
    // not be turned down or sent with fields left out.
    EXPECT_EQ(body["blob"]["byte_size"], 0);
    EXPECT_EQ(body["blob"]["checksum"], "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(body["blob"]["content_type"], "image/avif");
    EXPECT_EQ(body["blob"]["filename"], "empty.avif");
}

// The "neither" case fixes the order of the checks: with both file and key absent, the file size
// failure is the one reported, so the file is looked at before the key.
TEST_F(DirectUploadTest, NothingIsSentWithoutFileOrKey) {
    struct Case { const char* name; bool file; bool key; DirectUpload::Fail::Case expected; };
    for (const auto& c : {Case{"missing file", false, true, DirectUpload::Fail::Case::unableToGetFileSize},
                          Case{"no key", true, false, DirectUpload::Fail::Case::notAuthed},
                          Case{"neither", false, false, DirectUpload::Fail::Case::unableToGetFileSize}}) {
        SCOPED_TRACE(c.name);
        auto path = dir / "p.jpg";
        // The cases share one path and the "no key" case leaves its file behind, which the
        // "neither" case must not find.
        std::filesystem::remove(path);
        if (c.file)
            std::ofstream(path) << "x";
        tokens->setToken(c.key ? std::optional<std::string>("1234") : std::nullopt);
        DirectUpload upload(path, MimeType::imageJpeg);
        try {
            drive(upload.upload());
            ADD_FAILURE() << "no failure";
        } catch (const DirectUpload::Fail& f) {
            EXPECT_EQ(f.kind(), c.expected);
        }
        // The journal is not cleared between cases, so this holds for all the cases run so far.
        EXPECT_TRUE(server.journal().empty());
    }
}

TEST_F(DirectUploadTest, StorageAddressOutsideTlsIsRefusedAndAuthFailureLogged) {
    auto path = dir / "p.jpg";
    std::ofstream(path) << "photo";
    server.route("POST", apiPath("direct_uploads"), [](const WebRequest&) {
        return WebReply::json(200, {{"signed_id", "s"},
                                    {"direct_upload", {{"url", "http://storage.example/x?X-Signature=1"}, {"headers", nlohmann::json::object()}}}});
    });
    DirectUpload refused(path, MimeType::imageJpeg);
    EXPECT_THROW(drive(refused.upload()), DirectUpload::Fail);
    // The one request is the ask for an address; the refusal comes before any PUT is made.
    EXPECT_EQ(server.journal().size(), 1u);

    // This route takes the place of the one above and names an address on the test server, so the
    // PUT is really sent and meets the 401 below.
    server.route("POST", apiPath("direct_uploads"), [this](const WebRequest&) {
        return WebReply::json(200, {{"signed_id", "s"},
                                    {"direct_upload", {{"url", server.baseUrl() + "/direct/9?X-Signature=1"}, {"headers", nlohmann::json::object()}}}});
    });
    server.route("PUT", "/direct/:id", [](const WebRequest&) { return WebReply::empty(401); });
    DirectUpload unauthorised(path, MimeType::imageJpeg);
    try {
        drive(unauthorised.upload());
        ADD_FAILURE() << "no failure";
    } catch (const APIError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    // The log still holds the lines of the refused upload, so a count of 1 also shows that the
    // refusal was not logged as an auth failure.
    EXPECT_EQ(log.count("Failed auth requesting direct upload"), 1u);
}

class MultipartTest : public UploadTest {
protected:
    // Runs after each multipart test, so a new test gets this check without asking for it.
    // "/store/" is the path under which the parts are sent.
    void TearDown() override {
        // Presigned addresses are credentials: none may reach a log line.
        for (const auto& line : log.texts()) {
            EXPECT_EQ(line.find("X-Signature"), std::string::npos) << line;
            EXPECT_EQ(line.find("/store/"), std::string::npos) << line;
        }
    }

    // Makes a new upload object for each call, so a second put() on the same path resumes from the
    // progress file and not from anything held in the object. A step given here replaces
    // passRetryPauses(): the test clock then moves only if that step moves it, and a retry pause
    // would otherwise not pass.
    std::string put(const std::filesystem::path& path, bool reset = false, std::function<void(float)> progress = {},
                    CancellationToken token = {}, std::function<void()> step = {}) {
        MultipartDirectUpload upload(path, MimeType::videoMp4, MultipartDirectUpload::kPartSize, MultipartService::amazon);
        return drive(upload.upload(reset, std::move(progress), token), step ? step : passRetryPauses());
    }

    // Hands the failure back as a pointer so that a test can both classify it and rethrow it to
    // look at its fields. The error drive() throws when an upload does not end in time is caught
    // here too, so a test that cares about the reason must check the kind.
    std::exception_ptr failing(const std::filesystem::path& path, CancellationToken token = {}, std::function<void()> step = {}) {
        try {
            put(path, false, {}, token, std::move(step));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the upload did not fail";
        return nullptr;
    }

    // Counts requests whose path starts with the prefix. The trailing slash in
    // "multipart_uploads/" matters: it takes in requests about an existing upload and leaves out
    // the POST that opens one.
    std::size_t count(const std::string& method, const std::string& pathPrefix) const {
        std::size_t n = 0;
        for (const auto& r : server.journal())
            if (r.method == method && r.path.rfind(pathPrefix, 0) == 0)
                ++n;
        return n;
    }

    std::string md5HexOf(const std::filesystem::path& path) { return ObjectStore::md5Hex(readText(path)); }
};

// With parts of 8 MiB, 100 MiB makes 12 full parts and a last one of 4 MiB, hence the 13 PUTs, 13
// progress reports and 13 entries in the completion request.
TEST_F(MultipartTest, HundredMebibytesArriveWholeWithProgressUpToOne) {
    auto path = makeFile("jump.mp4", 100 * kMiB);
    std::vector<float> reports;
    auto id = put(path, false, [&](float f) { reports.push_back(f); });
    auto uploads = store.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(id, "blob-" + uploads[0].id);
    EXPECT_EQ(store.objectMd5(uploads[0].key), md5HexOf(path));
    EXPECT_EQ(count("PUT", "/store/"), 13u);
    ASSERT_EQ(reports.size(), 13u);
    // Parts can finish out of order, yet the reported share may never fall.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
    auto init = server.journal("POST", apiPath("multipart_uploads")).at(0).json();
    EXPECT_EQ(init["byte_size"], 100 * kMiB);
    EXPECT_EQ(init["part_size"], 8'388'608);
    EXPECT_EQ(init["content_type"], "video/mp4");
    EXPECT_EQ(init["checksum"], md5Checksum(path));
    auto done = server.journal("POST", apiPath("multipart_uploads/" + uploads[0].id + "/complete")).at(0).json();
    ASSERT_EQ(done["parts"].size(), 13u);
    // The completion request must list the parts by rising number, whatever order they finished
    // in.
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_EQ(done["parts"][i]["part_number"], i + 1);
    // The ETag goes back exactly as the store gave it, quotes included.
    EXPECT_EQ(done["parts"][0]["etag"].get<std::string>().front(), '"');
    EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
    EXPECT_TRUE(store.openUploads().empty());
}

// No bytes means no parts, so nothing is missing from the start and the upload goes straight from
// opening to completion. The log line about parts already uploaded is the sign of that path.
TEST_F(MultipartTest, EmptyFileCompletesWithoutParts) {
    auto path = makeFile("empty.zip", 0);
    auto id = put(path);
    EXPECT_EQ(count("PUT", "/store/"), 0u);
    EXPECT_EQ(log.count("[MPUpload] All parts already uploaded"), 1u);
    EXPECT_EQ(store.objectMd5(store.uploads().at(0).key), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(id.empty());
}

// Each file is 20 MiB, so three parts of 8, 8 and 4 MiB, with the fault on part 2. The table sets
// out three outcomes: an unrecoverable error stops at the first attempt and aborts, a recoverable
// one uses up three attempts and keeps the progress, and an unknown one is not retried but keeps
// the progress too. Once the scripted replies run out, the store answers normally, which is why
// one 503 ends in success.
TEST_F(MultipartTest, PartFaultTable) {
    struct Case {
        const char* name;
        std::vector<WebReply> replies; // for part 2
        bool succeeds;
        // Read only when succeeds is false; the succeeding cases leave it as {}.
        ErrorClassification failure;
        std::vector<std::string> lines; // exact lines expected once each
        bool aborted;
        bool progressKept;
    };
    const std::vector<Case> cases{
        {"503 then 200", {WebReply::empty(503)}, true, {}, {}, false, false},
        {"403", {WebReply::empty(403)}, false, ErrorClassification::unrecoverable,
         {"[MPUpload] upload part 2/3 failed unrecoverably (attempt 1/3): httpError(statusCode: 403)",
          "[MPUpload] Unrecoverable error during upload, aborting and cleaning up: httpError(statusCode: 403)"},
         true, false},
        {"429 three times", {WebReply::empty(429), WebReply::empty(429), WebReply::empty(429)}, false,
         ErrorClassification::recoverable,
         {"[MPUpload] upload part 2/3 failed after 3 attempt(s): httpError(statusCode: 429)",
          "[MPUpload] Recoverable error during upload (progress saved for retry): httpError(statusCode: 429)"},
         false, true},
        {"reset mid-part", {WebReply::resetMidBody(4096, 100)}, true, {},
         {"[MPUpload] Resetting URLSession (clearing Alt-Svc cache and cached connections)."}, false, false},
        {"missing ETag", {WebReply::empty(200)}, false, ErrorClassification::unknown,
         {"[MPUpload] upload part 2/3 failed after 1 attempt(s): missingETag(partNumber: 2)",
          "[MPUpload] Unknown error during upload (progress saved for retry): missingETag(partNumber: 2)"},
         false, true},
    };
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and journal are cleared for each case because the checks below expect exact
        // counts, such as one line or one DELETE.
        log.clear();
        server.clearJournal();
        // A name of its own keeps a case away from another's progress file, and a seed of its own
        // gives other bytes, so an object stored by an earlier case cannot pass the MD5 check.
        auto path = makeFile(std::string("fault") + std::to_string(seed) + ".mp4", 20 * kMiB, seed);
        ++seed;
        store.scriptPart(2, c.replies);
        if (c.succeeds) {
            put(path);
            // The store keeps the uploads of earlier cases, so the current one is the last.
            auto key = store.uploads().back().key;
            EXPECT_EQ(store.objectMd5(key), md5HexOf(path));
        } else {
            auto error = failing(path);
            EXPECT_EQ(classifyUploadError(error), c.failure);
        }
        for (const auto& line : c.lines)
            EXPECT_EQ(log.count(line), 1u) << line;
        EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), c.aborted ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(UploadProgress::progressFilePath(path)), c.progressKept);
        if (c.progressKept) {
            // The next attempt sends only what is missing and finishes the same upload.
            auto saved = UploadProgress::from(path);
            ASSERT_TRUE(saved);
            std::filesystem::remove(UploadProgress::progressFilePath(path));
            saved->save(); // from() logged it; the upload loads it again
            // Which of parts 1 and 3 were recorded before part 2 failed depends on timing, so the
            // expected set is worked out from the saved record. Only part 2 is certain to be
            // missing.
            std::map<std::int64_t, int> missing;
            for (std::int64_t n = 1; n <= 3; ++n)
                if (!saved->completedPartNumbers().count(n))
                    missing[n] = 1;
            EXPECT_TRUE(missing.count(2));
            // Forgets the PUTs of the first attempt, so that partPuts() below speaks of the
            // second.
            store.clearPartPuts();
            put(path);
            // A PUT cut off when the first attempt ended may still reach the store late; what matters is
            // that no recorded part is sent again.
            std::set<std::int64_t> sent;
            for (const auto& [n, times] : store.partPuts())
                sent.insert(n);
            std::set<std::int64_t> expected;
            for (const auto& [n, times] : missing)
                expected.insert(n);
            // Sets are compared and not counts, so a missing part that arrives twice passes while
            // a recorded part sent again fails.
            EXPECT_EQ(sent, expected);
            EXPECT_EQ(store.objectMd5(store.uploads().back().key), md5HexOf(path));
        }
        // Holds for each outcome: the upload was completed at once, aborted, or finished by the
        // second put().
        EXPECT_TRUE(store.openUploads().empty());
    }
}

// The file shrinks from 20 to 12 MiB. Part 1 (0 to 8 MiB) can still be read, part 2 (8 to 16 MiB)
// finds half its bytes, and part 3 starts beyond the end.
TEST_F(MultipartTest, AFileThatEndsBeforeItsPartsFailsAsAFailedReadAndKeepsItsProgress) {
    auto path = makeFile("shrinks.mp4", 20 * kMiB);
    // Cut short once the web service has the size and checksum, before any part is read.
    store.editInitiateAnswer([&](nlohmann::json&) { std::filesystem::resize_file(path, 12 * kMiB); });
    auto error = failing(path);
    EXPECT_EQ(classifyUploadError(error), ErrorClassification::unknown);
    try {
        std::rethrow_exception(error);
    } catch (const MultipartUploadFail& fail) {
        EXPECT_EQ(fail.kind(), MultipartUploadFail::Case::partUploadFailed);
        // Part 2 or part 3 may be the first to fail, so either number is accepted.
        EXPECT_GE(fail.partNumber(), 2);
        EXPECT_EQ(fail.message(), "Error Domain=FileRead Code=-1");
    } catch (...) {
        ADD_FAILURE() << "not a part failure: " << detailedDescription(error);
    }
    // A failed read is classed as unknown, so the upload stays open at the web service and its
    // record stays on disk.
    EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), 0u);
    EXPECT_TRUE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
}

// The pause must lie within half a second of 2 s. The 6 s that passRetryPauses() adds are more
// than the longest pause, so one step is enough to let the retry start.
TEST_F(MultipartTest, RecoverableFailureIsRetriedAfterAJitteredPause) {
    auto path = makeFile("retry.mp4", 9 * kMiB);
    store.scriptPart(1, {WebReply::empty(503)});
    put(path);
    // Matches up to the opening bracket only, as the text after it is not part of what is tested.
    auto caught = linesContaining("[MPUpload] upload part 1/2 caught error (attempt 1/3, classified=recoverable): httpError(statusCode: 503) http3Diag[");
    EXPECT_EQ(caught.size(), 1u);
    auto retrying = linesContaining("[MPUpload] upload part 1/2 failed (recoverable, attempt 1/3): httpError(statusCode: 503). Retrying in ");
    ASSERT_EQ(retrying.size(), 1u);
    // Takes the text after the last space; stod() stops at the first character that is not part of
    // the number, so "1.8s" would give 1.8.
    const double pause = std::stod(retrying[0].substr(retrying[0].rfind(' ') + 1));
    EXPECT_GE(pause, 1.5);
    EXPECT_LE(pause, 2.5);
}

TEST_F(MultipartTest, CancelDuringBackOffKeepsProgressAndSendsNothingMore) {
    auto path = makeFile("cancel.mp4", 9 * kMiB);
    store.scriptPart(2, {WebReply::empty(503)});
    CancellationSource source;
    // This step never moves the clock, so the retry pause cannot run out by itself: the upload
    // ends only because the cancellation breaks into the wait.
    auto error = failing(path, source.token(), [&] {
        if (!linesContaining("Retrying in").empty() && !source.isCancelled())
            source.cancel();
    });
    EXPECT_TRUE(error && classifyUploadError(error) == ErrorClassification::unknown);
    // Cancellation must come out as its own type, since its class, unknown, is shared with other
    // failures.
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    EXPECT_EQ(log.count("[MPUpload] Upload cancelled, keeping progress file for potential resume"), 1u);
    EXPECT_TRUE(linesContaining("Upload caught error").empty());
    // One PUT for part 2 means that the retry it was waiting for was not sent.
    EXPECT_EQ(store.partPuts()[2], 1);
    EXPECT_TRUE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
    EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), 0u);
}

// The store has put the object together but its answer never comes. The upload cannot tell this
// from a lost request, so it must ask again; the second ask returns the same blob id.
TEST_F(MultipartTest, CompletionThatTimesOutAfterAssemblyIsAskedAgainNotAborted) {
    auto path = makeFile("assembled.mp4", 17 * kMiB);
    store.assembleThenGoSilent(1);
    bool advanced = false;
    // Made once, outside the step, because it remembers how many retry lines it has seen. A new
    // one in each round would start from zero and move the clock every time.
    auto pauses = passRetryPauses();
    auto id = put(path, false, {}, {}, [&] {
        // Waits until the completion request has reached the server, as time passed earlier would
        // not count against it. The flag keeps the second completion request from being timed out
        // as well.
        if (!advanced && count("POST", apiPath("multipart_uploads/upload-")) >= 1) {
            advanced = true;
            clock->advance(std::chrono::seconds(31)); // past the request time-out of the regular class
        }
        // put() was given its own step, so the retry pauses have to be passed from here.
        pauses();
    });
    auto u = store.uploads().at(0);
    EXPECT_EQ(id, "blob-" + u.id);
    EXPECT_EQ(store.objectMd5(u.key), md5HexOf(path));
    EXPECT_EQ(count("POST", apiPath("multipart_uploads/" + u.id + "/complete")), 2u);
    EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), 0u);
    EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
}

TEST_F(MultipartTest, CompletionFailingForAPassingReasonKeepsTheUploadForTheNextAttempt) {
    auto path = makeFile("busy.mp4", 9 * kMiB);
    // Three replies for the three attempts of one run; the completion request of the next put() is
    // answered normally.
    store.scriptComplete({WebReply::empty(503), WebReply::empty(503), WebReply::empty(503)});
    auto error = failing(path);
    EXPECT_EQ(classifyUploadError(error), ErrorClassification::recoverable);
    EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), 0u);
    ASSERT_TRUE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
    store.clearPartPuts();
    auto id = put(path);
    // Both parts were recorded in the first run, so only the completion is asked for again.
    EXPECT_TRUE(store.partPuts().empty());
    EXPECT_EQ(log.count("[MPUpload] Resuming upload: 2/2 parts already uploaded"), 1u);
    EXPECT_EQ(store.objectMd5(store.uploads().at(0).key), md5HexOf(path));
    EXPECT_FALSE(id.empty());
}

TEST_F(MultipartTest, CompletionRefusedForGoodAbortsAndStartsAfresh) {
    auto path = makeFile("vanish.mp4", 9 * kMiB);
    // Takes part 1 away from the store just as completion is asked for, so the list of parts no
    // longer matches and asking again could not help.
    store.onRequest([this](const WebRequest& r) {
        if (r.path.find("/complete") != std::string::npos)
            store.vanishPart(r.params.count("id") ? r.params.at("id") : "upload-1", 1);
    });
    auto error = failing(path);
    try {
        std::rethrow_exception(error);
    } catch (const MultipartUploadFail& f) {
        EXPECT_EQ(f.kind(), MultipartUploadFail::Case::unrecoverableError);
        EXPECT_EQ(f.message().rfind("Complete multipart upload failed: ", 0), 0u);
    }
    EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), 1u);
    // With the record gone, a later attempt has nothing to resume and must open a new upload.
    EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
    EXPECT_TRUE(store.openUploads().empty());
}

// Parts 2 and 3 are 8 + 4 = 12 MiB of 20. Sending part 1 adds 8 MiB and gives 20/20 = 1.0 in a
// single report. Counting the short part as a full one would give 24/20 = 1.2.
TEST_F(MultipartTest, ResumedProgressCountsRealPartSizesAndNeverPassesOne) {
    auto path = makeFile("short.mp4", 20 * kMiB);
    // Part 1 is answered without an ETag once parts 2 and 3 (the short one) are recorded.
    store.scriptPart(1, {WebReply::held(WebReply::empty(200))});
    failing(path, {}, [&] {
        // Parsed without exceptions, because the step may look before the record is complete; text
        // that is not JSON gives a value that is not an object, and the next round tries again.
        auto saved = nlohmann::json::parse(readText(UploadProgress::progressFilePath(path)), nullptr, false);
        if (saved.is_object() && saved["completedParts"].size() == 2)
            server.release();
    });
    std::vector<float> reports;
    put(path, false, [&](float f) { reports.push_back(f); });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0], 1.0f);
}

TEST_F(MultipartTest, ResetAbortsTheEarlierUpload) {
    auto path = makeFile("reset.mp4", 9 * kMiB);
    // A reply without an ETag is a quick way to an attempt that fails without retries and leaves
    // its progress file, which the reset then has to deal with.
    store.scriptPart(2, {WebReply::empty(200)});
    failing(path);
    const auto first = store.uploads().at(0).id;
    put(path, true);
    EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/" + first)), 1u);
    EXPECT_EQ(store.upload(first)->state, ObjectStore::State::aborted);
    // The reset opens a second upload instead of carrying on with the first.
    EXPECT_EQ(store.uploads().size(), 2u);
    EXPECT_TRUE(store.openUploads().empty());
}

// The 9 MiB file needs parts 1 and 2, each exactly once, so a list of 1 and 1 is refused although
// its length is right. A refused answer still leaves an upload open at the web service, so it is
// aborted, except where the id is "..": the address of the abort would be built from that id.
TEST_F(MultipartTest, HostileInitiateAnswersAreRefusedBeforeAnyPart) {
    struct Case { const char* name; std::function<void(nlohmann::json&)> edit; bool abortSent; };
    const std::vector<Case> cases{
        {"part listed twice", [](nlohmann::json& a) { a["part_urls"][1]["part_number"] = 1; }, true},
        {"part missing", [](nlohmann::json& a) { a["part_urls"].erase(1); }, true},
        {"part number 0", [](nlohmann::json& a) { a["part_urls"][0]["part_number"] = 0; }, true},
        {"plain http elsewhere", [](nlohmann::json& a) { a["part_urls"][0]["url"] = "http://storage.example/p?X-Signature=1"; }, true},
        {"upload id ..", [](nlohmann::json& a) { a["upload_id"] = ".."; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearJournal();
        // The same name can serve each case because a refusal leaves no progress file behind.
        auto path = makeFile("hostile.mp4", 9 * kMiB);
        store.editInitiateAnswer(c.edit);
        auto error = failing(path);
        EXPECT_EQ(classifyUploadError(error), ErrorClassification::unrecoverable);
        EXPECT_EQ(count("PUT", "/store/"), 0u);
        EXPECT_EQ(count("DELETE", apiPath("multipart_uploads/")), c.abortSent ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
    }
}

// The missing key has to be noticed before the first request and before a progress file is
// written, so there is nothing to abort or clean up.
TEST_F(MultipartTest, WithoutKeyAndRecordNothingIsSent) {
    auto path = makeFile("nokey.mp4", 9 * kMiB);
    tokens->setToken(std::nullopt);
    auto error = failing(path);
    EXPECT_THROW(std::rethrow_exception(error), MultipartUploadFail);
    EXPECT_TRUE(server.journal().empty());
    EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(path)));
}

TEST_F(MultipartTest, ProgressFileIsOwnerOnlyWhileTheUploadRuns) {
    auto path = makeFile("mode.mp4", 9 * kMiB);
    store.scriptPart(2, {WebReply::empty(200)});
    // The attempt has to fail in a way that keeps the progress file, or there would be nothing to
    // check.
    failing(path);
    struct stat st {};
    ASSERT_EQ(::stat(UploadProgress::progressFilePath(path).c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; 0600 is reading and writing for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace vlm::test
