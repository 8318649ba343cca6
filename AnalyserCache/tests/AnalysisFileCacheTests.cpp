// The analysis cache on disk: content keys, reading back what the service wrote, damaged files and the purge.
#include "AnalyserCache/AnalysisFileCache.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "TYHelpers/DataHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>

using namespace vlm;

namespace {

// As long as an MD5 digest in hex, which fixes the length of the file names checked below.
const std::string print(32, 'f');

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next line asks for the size. Existing content is replaced.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Computes the digest apart from the cache's own helper, so the tests pin down the exact text that
// is hashed.
std::string md5(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// The times already ascend, so the sorting constructor keeps this order and frame 0 is the one
// with a classification. Telemetry moments are left out.
ClipAnalysis twoFrames() {
    FrameAnalysis a;
    a.actualSeconds = 0;
    a.modelClassifications["scenes"] = {"v_freefall", 0.9f};
    FrameAnalysis b;
    b.actualSeconds = 0.5;
    return ClipAnalysis({a, b}, CGSize{1920, 1080});
}

// Files made within one tick of the kernel's coarse clock share a creation time; their modification times,
// set here one second apart, order them.
void setModified(const std::filesystem::path& path, int secondsAfterEpoch) {
    // The array holds the access time, then the modification time. With AT_SYMLINK_NOFOLLOW a link
    // gets the time itself, which is also where the purge reads it.
    const timespec times[2] = {{secondsAfterEpoch, 0}, {secondsAfterEpoch, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Matches at the start of a line only, so the system's error text after the prefix does not
// matter.
bool contains(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(AnalysisFileCache, NamesFilesByFingerprintContentAndVersion) {
    test::TempDir dir;
    AnalysisFileCache cache(dir / "analysis", print);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "analysis"));
    const auto video = dir / "GX010001.MP4";
    writeBytes(video, "abc");
    const auto key = cache.cacheKeyForVideo(video);
    EXPECT_EQ(key.path.parent_path(), dir / "analysis");
    const auto name = key.path.filename().string();
    // 32 for the fingerprint, 1 for the dot, 32 for the digest, 1 for the dot, 1 for the version
    // and 5 for ".json".
    EXPECT_EQ(name.size(), 72u);
    // A short video: the whole file, then its size in decimal.
    EXPECT_EQ(name, print + "." + md5("abc3") + ".2.json");
}

TEST(AnalysisFileCache, VideoKeysFollowContentImageKeysFollowLocation) {
    test::TempDir dir;
    AnalysisFileCache cache(dir / "analysis", print);
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    // Ten bytes longer than the hashed part, so a change to the last byte lies outside it.
    std::string big(AnalysisFileCache::videoKeyBytes + 10, 'x');
    writeBytes(dir / "a" / "one.mp4", big);
    writeBytes(dir / "b" / "two.MOV", big);
    // Differs only after the first 1,000,000 bytes: the same key, by design.
    big.back() = 'y';
    writeBytes(dir / "b" / "three.mp4", big);
    // One byte longer than the others with the same first 1,000,000 bytes: only the size text,
    // 1000011 against 1000010, separates the keys.
    writeBytes(dir / "b" / "four.mp4", big + "z");
    const auto one = cache.cacheKeyForVideo(dir / "a" / "one.mp4");
    // Another folder, name and extension, yet the same key, since only bytes and size are hashed.
    EXPECT_EQ(one, cache.cacheKeyForVideo(dir / "b" / "two.MOV"));
    EXPECT_EQ(one, cache.cacheKeyForVideo(dir / "b" / "three.mp4"));
    EXPECT_FALSE(one == cache.cacheKeyForVideo(dir / "b" / "four.mp4"));

    writeBytes(dir / "a" / "p.jpg", "1234");
    // Same bytes, same size and same file name; the folder alone makes the image keys differ.
    std::filesystem::copy_file(dir / "a" / "p.jpg", dir / "b" / "p.jpg");
    EXPECT_FALSE(cache.cacheKeyForImage(dir / "a" / "p.jpg") == cache.cacheKeyForImage(dir / "b" / "p.jpg"));
    const auto before = cache.cacheKeyForImage(dir / "a" / "p.jpg");
    // Again four bytes at the same path, so neither the location nor the size in the key changes.
    writeBytes(dir / "a" / "p.jpg", "4321");
    EXPECT_EQ(before, cache.cacheKeyForImage(dir / "a" / "p.jpg"));
    // The final "4" is the byte count of the image. The path is put in as it is, which holds as
    // long as nothing in it needs percent-encoding.
    EXPECT_EQ(AnalysisFileCache::imageContentKey(dir / "a" / "p.jpg"),
              md5("file://" + (dir / "a" / "p.jpg").string() + "4"));
}

TEST(AnalysisFileCache, EmptyOrUnreadableVideosFallBackToTheirLocation) {
    test::TempDir dir;
    const auto empty = dir / "empty clip.mp4";
    writeBytes(empty, "");
    // The file opens but yields no bytes, so its location is hashed instead: the space appears as
    // %20 and the size as "0".
    EXPECT_EQ(AnalysisFileCache::videoContentKey(empty), md5("file://" + (dir / "empty%20clip.mp4").string() + "0"));

    // Capturing starts only now, so the message checked below comes from the missing file and not
    // from the empty one.
    test::LogCapture log;
    const auto missing = dir / "gone.mp4";
    EXPECT_EQ(AnalysisFileCache::videoContentKey(missing), md5("file://" + missing.string() + "0"));
    EXPECT_TRUE(contains(log.texts(), "Failed to open or read from file: "));
}

TEST(AnalysisFileCache, ReadsWhatTheServiceWroteAndTreatsDamageAsAMiss) {
    test::TempDir dir;
    AnalysisFileCache cache(dir / "analysis", print);
    const auto video = dir / "clip.mp4";
    writeBytes(video, "video");
    const auto key = cache.cacheKeyForVideo(video);
    // Nothing has been written under this key yet: a plain miss.
    EXPECT_FALSE(test::run(cache.cachedAnalysisForVideo(key)));

    const auto written = twoFrames();
    // Written with indentation here and without it further down; the reader has to accept both
    // layouts.
    writeFileAtomically(key.path, QByteArray::fromStdString(written.toJson().dump(2)));
    const auto read = test::run(cache.cachedAnalysisForVideo(key));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->analysis(), written.analysis());

    struct Case {
        const char* name;
        std::string text;
    };
    // The cases fail at different steps. Cut text, stray bytes and an empty file are no JSON at
    // all, while the object with "frames" parses well and fails only in fromJson, which asks for
    // "analysis".
    const std::vector<Case> damaged{
        {"truncated", written.toJson().dump().substr(0, 30)},
        {"not json", "\x01\x02garbage"},
        {"another record", R"({"frames": []})"},
        {"empty", ""},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        writeBytes(key.path, c.text);
        // A fresh capture for each case, so a message from an earlier case cannot satisfy the
        // check.
        test::LogCapture log;
        EXPECT_FALSE(test::run(cache.cachedAnalysisForVideo(key)));
        EXPECT_TRUE(contains(log.texts(), "Failed to decode ClipAnalysis: "));
        // The file stays until the next analysis replaces it.
        EXPECT_TRUE(std::filesystem::exists(key.path));
    }

    // An image record read as a frame; the same decode message for both forms.
    const auto image = dir / "p.jpg";
    writeBytes(image, "img");
    const auto imageKey = cache.cacheKeyForImage(image);
    // The cache file of an image holds the bare frame object, without the "analysis" list around
    // it.
    writeFileAtomically(imageKey.path, QByteArray::fromStdString(written.analysis()[0].toJson().dump()));
    auto frame = test::run(cache.cachedAnalysisForImage(imageKey));
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, written.analysis()[0]);
    // An array that is never closed, so the parser itself fails.
    writeBytes(imageKey.path, "[1,2");
    test::LogCapture log;
    EXPECT_FALSE(test::run(cache.cachedAnalysisForImage(imageKey)));
    EXPECT_TRUE(contains(log.texts(), "Failed to decode ClipAnalysis: "));
}

TEST(AnalysisFileCache, RemovalDeletesOnlyTheKeysOwnFile) {
    test::TempDir dir;
    AnalysisFileCache cache(dir / "analysis", print);
    writeBytes(dir / "clip.mp4", "video");
    const auto key = cache.cacheKeyForVideo(dir / "clip.mp4");
    // Not a valid analysis, which is fine here: removal goes by the path and never reads the
    // content.
    writeBytes(key.path, "{}");
    writeBytes(dir / "outside.json", "{}");
    // A key can be built by hand from any path. This one lies beside the cache folder, so its
    // parent differs and remove returns without touching it.
    test::run(cache.remove(FileCacheKey{dir / "outside.json"}));
    EXPECT_TRUE(std::filesystem::exists(dir / "outside.json"));
    test::run(cache.remove(key));
    EXPECT_FALSE(std::filesystem::exists(key.path));
    test::run(cache.remove(key)); // nothing there: no error
}

// The purge at a small injected count: the same rule as at 10,000 entries.
TEST(AnalysisFileCache, PurgeDeletesTheOldestFilesOnceTheFolderIsFull) {
    test::TempDir dir;
    const auto folder = dir / "analysis";
    // The purge starts at 10 entries and deletes 3 files.
    AnalysisFileCache cache(folder, print, AnalysisFileCache::Limits{10, 3});
    std::filesystem::create_directories(dir / "elsewhere");
    writeBytes(dir / "elsewhere" / "target.json", "keep");

    // Oldest first: a folder, a link to a file outside, then plain files.
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_symlink(dir / "elsewhere" / "target.json", folder / "link.json");
    // One second older than f0.json, so the link comes first even if all creation times tie.
    setModified(folder / "link.json", 1000);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 7; ++i) {
        files.push_back(folder / ('f' + std::to_string(i) + ".json"));
        writeBytes(files.back(), "x");
        // f0 to f6 get the seconds 1001 to 1007, in the order of their creation, so both parts of
        // the age agree.
        setModified(files.back(), 1001 + i);
    }
    writeBytes(folder / ".hidden", "not counted");
    // 9 entries (the hidden one does not count): nothing goes.
    cache.purgeIfNeeded();
    // Asks about the link itself; a plain exists on the path would follow it and report on the
    // target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder / "link.json")));
    EXPECT_TRUE(std::filesystem::exists(files[0]));

    // The tenth entry: the folder "sub", the link and f0 to f7. That reaches the limit.
    files.push_back(folder / "f7.json");
    writeBytes(files.back(), "x");
    setModified(files.back(), 1008);
    // Called directly and not through the queue, so the deletions are done when it returns.
    cache.purgeIfNeeded();
    // The link (not its target) and the two oldest files; the folder counts but stays.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "link.json")));
    EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere" / "target.json"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "sub"));
    // With the link at 1000, f0 at 1001 and f1 at 1002 the three deletions are used up; f2 is the
    // oldest file left.
    EXPECT_FALSE(std::filesystem::exists(files[0]));
    EXPECT_FALSE(std::filesystem::exists(files[1]));
    for (std::size_t i = 2; i < files.size(); ++i)
        EXPECT_TRUE(std::filesystem::exists(files[i])) << files[i];
    EXPECT_TRUE(std::filesystem::exists(folder / ".hidden"));
    // 7 entries now: below the count, nothing more goes.
    cache.purgeIfNeeded();
    EXPECT_TRUE(std::filesystem::exists(files[2]));
}

TEST(AnalysisFileCache, AFolderThatCannotBeMadeIsLoggedAndFindsNothing) {
    test::TempDir dir;
    // A plain file in the place of the parent folder makes creation fail whatever rights the test
    // runs with.
    writeBytes(dir / "blocker", "a file where the folder should be");
    // Has to exist before the cache, because the message is logged in the constructor.
    test::LogCapture log;
    AnalysisFileCache cache(dir / "blocker" / "analysis", print);
    EXPECT_TRUE(contains(log.texts(), "Failed to create cache folder"));
    writeBytes(dir / "clip.mp4", "v");
    // The key can still be computed, as it needs only the video; the path it names cannot exist,
    // so the lookup is a miss.
    EXPECT_FALSE(test::run(cache.cachedAnalysisForVideo(cache.cacheKeyForVideo(dir / "clip.mp4"))));
}
