/*
 * Checks the helpers against fixed results, with files written into temporary folders where a
 * helper reads the disk.
 */
#include "Velmora/Models/Config/SmallUtilities.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders too, so writing "sub/b.mp4" also creates the subfolder that the size
// test needs.
void write(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

TEST(SmallUtilities, SixteenByNine) {
    EXPECT_EQ(sixteenByNineSize(90), (WholeSize{160, 90}));
    // 1600 / 9 is 177.8, which is cut to 177 rather than rounded to 178.
    EXPECT_EQ(sixteenByNineSize(100), (WholeSize{177, 100}));
    EXPECT_EQ(sixteenByNineSize(100.9), (WholeSize{179, 100}));
}

TEST(SmallUtilities, TotalFileSizeCountsOnlyVisibleFilesDirectlyInside) {
    test::TempDir dir;
    write(dir / "a.mp4", 10);
    write(dir / ".hidden", 5);
    write(dir / "sub" / "b.mp4", 7);
    // Only a.mp4 counts: the 5 hidden bytes and the 7 in the subfolder would make 22.
    EXPECT_EQ(totalFileSize(dir.path()), 10u);
    EXPECT_EQ(totalFileSize(dir / "missing"), 0u);
}

TEST(SmallUtilities, Md5IsBase64AndTheSameForAnyChunkSize) {
    test::TempDir dir;
    std::ofstream(dir / "empty", std::ios::binary);
    EXPECT_EQ(md5Checksum(dir / "empty"), "1B2M2Y8AsgTpgAmY7PhCfg=="); // MD5 of no bytes
    std::ofstream(dir / "abc", std::ios::binary) << "abc";
    // Three bytes read in pieces of one, in pieces of two with a short last one, and in a single
    // read.
    for (std::size_t chunk : {1u, 2u, 1048576u})
        EXPECT_EQ(md5Checksum(dir / "abc", chunk), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_THROW(md5Checksum(dir / "missing"), std::system_error);
    EXPECT_THROW(md5Checksum(dir.path()), std::system_error); // a folder cannot be read as a file
}

TEST(SmallUtilities, SanitisedFileNameTable) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Neighbouring replacements are not merged, so "a//b" keeps two underscores, and the dot is
    // replaced as well, so "jump.mp4" loses its extension.
    const Case cases[] = {{"", ""},
                          {"Ada Lovelace-2_b", "Ada Lovelace-2_b"},
                          {"a/b:c", "a_b_c"},
                          {"a//b", "a__b"},
                          {"Zoë Ångström", "Zoë Ångström"},
                          {"jump.mp4", "jump_mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitisedFileName(c.input), c.expected);
    }
}

} // namespace
} // namespace vlm
