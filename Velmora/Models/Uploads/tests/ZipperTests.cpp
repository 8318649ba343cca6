#include "Velmora/Models/Uploads/Zipper.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

using namespace vlm;

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a command and answers its standard output and exit status.
std::pair<std::string, int> capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {"", -1};
    std::array<char, 4096> buffer;
    while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::vector<std::string> listing(const std::filesystem::path& archive) {
    const auto [out, status] = capture("unzip -Z1 '" + archive.string() + "' 2>/dev/null");
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < out.size()) {
        auto end = out.find('\n', start);
        names.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return names;
}

} // namespace

TEST(Zipper, PacksInListOrderAndSkipsMissingAndEmptyFiles) {
    test::TempDir dir;
    test::LogCapture logs;
    write(dir.path() / "a.mp4", "first file");
    write(dir.path() / "b.jpg", std::string(3 * 1024 * 1024 + 17, 'x'));
    write(dir.path() / "empty.jpg", "");
    const auto archive = dir.path() / "out" / "package.zip";
    std::filesystem::create_directories(archive.parent_path());
    Zipper::zip({{dir.path() / "a.mp4", "vid-handcam-0/a.mp4"},
                 {dir.path() / "gone.mp4", "vid-handcam-0/gone.mp4"},
                 {dir.path() / "empty.jpg", "photos/empty.jpg"},
                 {dir.path() / "b.jpg", "photos/b.jpg"},
                 {dir.path() / "a.mp4", "vid-handcam-0/a.mp4"}},
                archive);
    // A second entry of the same location would unpack over the first: it is left out with a warning.
    EXPECT_EQ(listing(archive), (std::vector<std::string>{"vid-handcam-0/a.mp4", "photos/b.jpg"}));
    EXPECT_EQ(logs.count("Skipping vid-handcam-0/a.mp4 - duplicate location"), 1u);
    EXPECT_EQ(capture("unzip -t '" + archive.string() + "' >/dev/null 2>&1").second, 0);
    EXPECT_EQ(capture("unzip -p '" + archive.string() + "' photos/b.jpg | wc -c").first, "3145745\n");
    EXPECT_EQ(logs.count("Skipping vid-handcam-0/gone.mp4 - file not found"), 1u);
    EXPECT_EQ(logs.count("Skipping photos/empty.jpg - invalid file size"), 1u);
    // Only the finished archive is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(archive.parent_path()), {}), 1);
}

TEST(Zipper, EmptyListMakesAnEmptyArchive) {
    test::TempDir dir;
    const auto archive = dir.path() / "raw_footage.zip";
    Zipper::zip({}, archive);
    ASSERT_TRUE(std::filesystem::exists(archive));
    // The end record alone, with no entries.
    EXPECT_EQ(test::readText(archive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_NE(capture("unzip -l '" + archive.string() + "' 2>&1").first.find("zipfile is empty"), std::string::npos);
}

TEST(Zipper, LocationsFromTheServiceCannotLeaveTheArchiveFolder) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const std::vector<Case> cases{
        {"photos/a.jpg", "photos/a.jpg"},
        {"../../etc/passwd", "etc/passwd"},
        {"/abs/path.mp4", "abs/path.mp4"},
        {"C:\\Users\\x\\clip.mp4", "Users/x/clip.mp4"},
        {"a/./b//c.mp4", "a/b/c.mp4"},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Zipper::sanitisedLocation(c.in), c.out) << c.in;

    test::TempDir dir;
    write(dir.path() / "src.mp4", "bytes");
    const auto archive = dir.path() / "x.zip";
    Zipper::zip({{dir.path() / "src.mp4", "../../escape.mp4"}, {dir.path() / "src.mp4", "/../"}}, archive);
    EXPECT_EQ(listing(archive), std::vector<std::string>{"escape.mp4"});
}

TEST(Zipper, CancelledBeforeTheFirstEntryLeavesNoArchive) {
    test::TempDir dir;
    write(dir.path() / "src.mp4", "bytes");
    CancellationSource cancel;
    cancel.cancel();
    EXPECT_THROW(Zipper::zip({{dir.path() / "src.mp4", "src.mp4"}}, dir.path() / "x.zip", cancel.token()),
                 CancellationError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.zip"));
}

// More entries than a plain archive can count (65,535): the archive must carry ZIP64's end records, and unzip
// must read it whole. Every entry is the same small file, so the case is quick enough to run everywhere.
TEST(Zipper, MoreEntriesThanAPlainArchiveCountsTakeZip64AndUnzipAcceptsIt) {
    test::TempDir dir;
    write(dir.path() / "p.jpg", "a small photo");
    constexpr std::size_t kEntries = 65'536 + 64;
    std::vector<Zipper::Entry> entries;
    entries.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i)
        entries.push_back({dir.path() / "p.jpg", "photos/" + std::to_string(i / 1000) + "/p" + std::to_string(i) + ".jpg"});
    const auto archive = dir.path() / "package.zip";
    Zipper::zip(entries, archive);

    // The end records: a ZIP64 end of central directory and its locator, and the plain record's counts at
    // their "see ZIP64" value.
    std::ifstream in(archive, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = std::streamoff(in.tellg());
    const std::streamoff tailSize = std::min<std::streamoff>(size, 1024);
    std::string tail(std::size_t(tailSize), '\0');
    in.seekg(size - tailSize);
    in.read(tail.data(), tailSize);
    const auto plainEnd = tail.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(plainEnd, std::string::npos);
    EXPECT_NE(tail.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no ZIP64 end record";
    EXPECT_NE(tail.find(std::string("PK\x06\x07", 4)), std::string::npos) << "no ZIP64 end locator";
    ASSERT_GE(tail.size(), plainEnd + 12);
    const auto count = std::uint16_t(std::uint8_t(tail[plainEnd + 10]) | std::uint8_t(tail[plainEnd + 11]) << 8);
    EXPECT_EQ(count, 0xFFFF);

    const auto [test, testStatus] = capture("unzip -t '" + archive.string() + "'");
    EXPECT_EQ(testStatus, 0) << test.substr(test.size() > 2000 ? test.size() - 2000 : 0);
    EXPECT_NE(test.find("No errors detected in compressed data"), std::string::npos)
        << test.substr(test.size() > 2000 ? test.size() - 2000 : 0);
    const auto names = listing(archive);
    ASSERT_EQ(names.size(), kEntries);
    EXPECT_EQ(names.front(), "photos/0/p0.jpg");
    EXPECT_EQ(names.back(), "photos/65/p" + std::to_string(kEntries - 1) + ".jpg");
    EXPECT_EQ(capture("unzip -p '" + archive.string() + "' photos/65/p65599.jpg").first, "a small photo");
}

// More than 4 GiB of sparse data: the archive needs ZIP64 for the entry and for the offsets after it, and it
// is written in constant memory. Reading 9 GiB of zeros (packing and checking) takes a while: left out in CI.
TEST(Zipper, ArchiveBeyondFourGiBInConstantMemory) {
    if (std::getenv("CI"))
        GTEST_SKIP() << "reads 9 GiB; run locally";
    test::TempDir dir;
    const auto big = dir.path() / "huge.mp4";
    constexpr std::uint64_t kBig = (std::uint64_t(4) << 30) + 123457;
    {
        std::ofstream(big, std::ios::binary) << "";
        ASSERT_EQ(::truncate(big.c_str(), off_t(kBig)), 0);
        // A few real bytes in the middle and at the end, so the check is not only zeros.
        std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(3) << 30);
        f << "middle";
        f.seekp(std::streamoff(kBig - 3));
        f << "end";
    }
    write(dir.path() / "after.jpg", "photo after the big one");

    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto archive = dir.path() / "package.zip";
    Zipper::zip({{big, "vid-videographer-0/huge.mp4"}, {dir.path() / "after.jpg", "photos/after.jpg"}}, archive);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long growthKiB = after.ru_maxrss - before.ru_maxrss;
    std::printf("peak resident set: %ld KiB before, %ld KiB after packing %llu bytes\n", before.ru_maxrss,
                after.ru_maxrss, static_cast<unsigned long long>(kBig));
    EXPECT_LT(growthKiB, 64 * 1024);

    struct stat st{};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_GT(std::uint64_t(st.st_size), kBig);
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, std::uint64_t(64) << 20); // still sparse on disk

    const auto [list, listStatus] = capture("unzip -l '" + archive.string() + "'");
    EXPECT_EQ(listStatus, 0) << list;
    EXPECT_NE(list.find(std::to_string(kBig) + " "), std::string::npos) << list;
    EXPECT_NE(list.find("vid-videographer-0/huge.mp4"), std::string::npos) << list;
    EXPECT_NE(list.find("photos/after.jpg"), std::string::npos) << list;
    const auto [test, testStatus] = capture("unzip -t '" + archive.string() + "'");
    EXPECT_EQ(testStatus, 0) << test;
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    EXPECT_EQ(capture("unzip -p '" + archive.string() + "' photos/after.jpg").first, "photo after the big one");
}
